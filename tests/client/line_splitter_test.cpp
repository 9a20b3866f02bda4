/*
 * Feeds the splitter inputs cut at fixed chunk sizes and checks that lines and the unterminated
 * tail do not depend on where the cuts fall. split() drives one splitter through feed() and then
 * finish(), and flattens what it hands over into strings, so a table row can state the expected
 * result as plain text. The table runs at five chunk sizes; a separate test sends a line far above
 * the default cap.
 */
#include "tools/run/line_splitter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tevclient {
namespace {

struct Collected {
  std::vector<std::string> lines;  // "text" or "text|length" when truncated
  std::string tail;                // what finish() returned, "" if nothing
};

// `chunk` must be above zero, or the loop would never advance.
Collected split(std::string_view input, std::size_t chunk, std::size_t max_line) {
  LineSplitter splitter(max_line);
  Collected out;
  const auto take = [&](const LineSplitter::Line& line) {
    std::string text(line.text);
    if (line.truncated) text += "|" + std::to_string(line.length);
    out.lines.push_back(text);
  };
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    splitter.feed(input.substr(at, chunk), take);
  }
  if (const auto tail = splitter.finish()) {
    // Unlike a line, the tail shows its length even when nothing was cut: "ccc" gives "ccc|3".
    out.tail = std::string(tail->text) + "|" + std::to_string(tail->length);
  }
  return out;
}

struct SplitCase {
  std::string input;
  std::size_t max_line;
  std::vector<std::string> lines;
  std::string tail;
};

const std::vector<SplitCase> split_cases = {
    {"a\nbb\n\nccc\n", 64, {"a", "bb", "", "ccc"}, ""},
    {"a\nbb\nccc", 64, {"a", "bb"}, "ccc|3"},
    {"", 64, {}, ""},
    {"\n\n", 64, {"", ""}, ""},
    {"abcdefgh\nxy\n", 4, {"abcd|8", "xy"}, ""},
    {"abcd\nabcde\n", 4, {"abcd", "abcd|5"}, ""},
    {"ok\nabcdefghij", 4, {"ok"}, "abcd|10"},
    {std::string("a\0b\n", 4), 64, {std::string("a\0b", 3)}, ""},
};

class SplitLines : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, SameLinesWhateverTheChunking) {
  const SplitCase& c = GetParam();
  // Size 1 puts each newline in a feed of its own; 1000 exceeds the table's inputs, so they arrive
  // whole.
  for (std::size_t chunk : {1u, 2u, 3u, 5u, 1000u}) {
    const Collected got = split(c.input, chunk, c.max_line);
    EXPECT_EQ(got.lines, c.lines) << "chunk " << chunk;
    EXPECT_EQ(got.tail, c.tail) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SplitLines, testing::ValuesIn(split_cases));

TEST(SplitLines, MebibyteLineKeepsOnlyTheCapAndGoesOn) {
  std::string input(1 << 20, 'x');
  input += "\nTest 1 passed (5 subtests)\n";
  const Collected got = split(input, 4096, LineSplitter::default_max_line);
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0], std::string(LineSplitter::default_max_line, 'x') + "|1048576");
  EXPECT_EQ(got.lines[1], "Test 1 passed (5 subtests)");
}

}  // namespace
}  // namespace tevclient

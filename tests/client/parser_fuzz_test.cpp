// Randomised input for the line parser, splitter and run model: a fixed seed, so every run
// feeds the same few hundred thousand lines.
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/follow/presenter.h"
#include "tools/follow/stream_consumer.h"
#include "tools/run/line_parser.h"
#include "tools/run/line_splitter.h"
#include "tools/run/printable_text.h"
#include "tools/run/run_model.h"

namespace tevclient {
namespace {

const std::vector<std::string> seeds = {
    "Hello world!",
    "Shutting down...",
    "Subtest 3 failed in gxtest/tev.cpp on line 120: Got 5, expected 6",
    "Subtest 65 failed in k.cpp on line 9: konst {} on line 4: x",
    "progress: ef00",
    "progress: 0",
    "Test 1 passed (63489 subtests)",
    "Test 2 failed (65 subtests, 3 failures)",
};

// One generator serves all draws, so a test's input depends on the seed and on the order of calls:
// an added or removed draw changes what comes after it.
class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : random_(seed) {}

  // Applies 0 to 3 mutations to a seed line; about one result in 20 is then replaced by 0 to 199
  // random bytes, which may include newlines.
  std::string line() {
    std::string text = pick(seeds);
    const int mutations = static_cast<int>(below(4));
    for (int i = 0; i < mutations; ++i) mutate(text);
    if (below(20) == 0) text = random_bytes(below(200));
    return text;
  }

  std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(below(256));
    return bytes;
  }

  // Gives 0 to n - 1. `n` must not be 0: n - 1 would wrap round to the largest size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

 private:
  template <typename T>
  const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

  void mutate(std::string& text) {
    static const std::vector<std::string> fragments = {
        "0", "9", "-", "+", " ", ":", ": ", " on line ", "ffffffff", "100000000",
        "9223372036854775808", "2147483648", "(", ")", "subtests", "\r", "\0", "\xff", "a"};
    // May equal text.size(), so an insert can append and a cut can leave the text whole; the erase
    // below has to rule that position out.
    const std::size_t at = text.empty() ? 0 : below(text.size() + 1);
    switch (below(5)) {
      case 0:  // flip a byte
        if (!text.empty()) text[below(text.size())] = static_cast<char>(below(256));
        break;
      case 1:  // insert a fragment
        text.insert(at, pick(fragments));
        break;
      case 2:  // cut
        text.resize(at);
        break;
      case 3:  // erase a little
        if (at < text.size()) text.erase(at, 1 + below(4));
        break;
      default:  // replace a digit with a random digit string
        if (const auto digit = text.find_first_of("0123456789"); digit != std::string::npos) {
          // A 64-bit draw has up to 20 digits, so the number is usually too large for an int or
          // even a signed 64-bit value.
          text.replace(digit, 1, std::to_string(random_()));
        }
        break;
    }
  }

  std::mt19937_64 random_;
};

// Compares addresses, not contents: a view passes only if it points into the line itself. An empty
// part passes at once, as its pointer need not point into the line.
bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() &&
                          part.data() + part.size() <= whole.data() + whole.size());
}

TEST(ParserFuzz, MutatedLinesKeepTheParserInvariants) {
  Mutator mutator(20240501);
  std::size_t recognised = 0;
  for (int i = 0; i < 300000; ++i) {
    const std::string line = mutator.line();
    const ParsedLine parsed = parse_line(line);
    if (const auto* other = std::get_if<OtherLine>(&parsed)) {
      ASSERT_EQ(other->text, line);
      continue;
    }
    ++recognised;
    // Every recognised line is exactly what the program's format would print for its fields.
    ASSERT_EQ(format_line(parsed), line);
    if (const auto* failure = std::get_if<FailureLine>(&parsed)) {
      ASSERT_GE(failure->subtest, 0);
      ASSERT_GE(failure->line, 0);
      ASSERT_TRUE(inside(failure->file, line));
      ASSERT_TRUE(inside(failure->message, line));
    } else if (const auto* summary = std::get_if<SummaryLine>(&parsed)) {
      ASSERT_GE(summary->test, 0);
      ASSERT_GE(summary->subtests, 0);
      ASSERT_GE(summary->failures, 0);
      if (summary->passed) {
        ASSERT_EQ(summary->failures, 0);
      }
    }
  }
  // The mutations keep a fair share of lines valid, so both branches were exercised.
  EXPECT_GT(recognised, 30000u);
  // The two bounds are 10% and 90% of the 300,000 lines.
  EXPECT_LT(recognised, 270000u);
}

TEST(ParserFuzz, PrintableTextIsAlwaysPlainUtf8) {
  Mutator mutator(7);
  for (int i = 0; i < 50000; ++i) {
    const std::string shown = printable_text(mutator.random_bytes(mutator.below(64)));
    // The bytes must be read as unsigned: where char is signed, those of a multi-byte UTF-8
    // character would be negative and fail the comparison with 0x20.
    for (unsigned char c : shown) {
      ASSERT_TRUE(c >= 0x20 && c != 0x7F) << "control byte in " << shown;
    }
  }
}

// Random chunks of a stream that mixes good lines, garbage and overlong lines: the splitter
// hands over the same lines as a plain split, and the model counts every failure line.
TEST(ParserFuzz, RandomlyChunkedStreamsAreTakenInWhole) {
  Mutator mutator(99);
  constexpr std::size_t cap = 256;
  for (int round = 0; round < 200; ++round) {
    std::string stream;
    std::vector<std::string> expected_lines;
    std::size_t failure_lines = 0;
    for (int i = 0; i < 200; ++i) {
      // About one line in 50 is a run of 256 to 1023 'z', so the exact cap occurs as well as
      // lengths beyond it.
      std::string line = mutator.below(50) == 0 ? std::string(cap + mutator.below(3 * cap), 'z')
                                                : mutator.line();
      // A newline inside the text would make two lines of it in the stream, but one in
      // expected_lines.
      std::erase(line, '\n');
      // Only the 'z' runs can exceed the cap, as the mutator's lines stay well below it, so
      // skipping long lines loses no failure line from the count.
      if (line.size() <= cap) {
        std::string_view text = line;
        // Only the parsed view loses the carriage return. expected_lines keeps it, because the
        // splitter is expected to hand it over while the model still counts the line as a failure.
        if (text.ends_with('\r')) text.remove_suffix(1);
        failure_lines += std::holds_alternative<FailureLine>(parse_line(text));
      }
      expected_lines.push_back(line.substr(0, cap));
      stream += line + '\n';
    }
    // Up to 9 bytes without a newline, so nothing ends this line before finish(), and it is too
    // short to be cut at the cap.
    std::string tail = mutator.random_bytes(mutator.below(10));
    std::erase(tail, '\n');
    stream += tail;

    RunModel model;
    std::ostringstream shown;
    Presenter presenter(shown, round % 2 ? PresenterStyle::Live : PresenterStyle::Plain);
    StreamConsumer consumer(model, &presenter, cap);
    LineSplitter splitter(cap);
    std::vector<std::string> got_lines;
    for (std::size_t at = 0; at < stream.size();) {
      // Chunks of 1 to 300 bytes can end anywhere in a line. The last substr() stops at the
      // stream's end, and `at` may then step past it, which ends the loop.
      const std::size_t size = 1 + mutator.below(300);
      const std::string_view chunk = std::string_view(stream).substr(at, size);
      // The byte offset stands in for the clock: it only grows, which is all this test needs of
      // the time.
      consumer.feed(chunk, static_cast<double>(at));
      splitter.feed(chunk, [&](const LineSplitter::Line& l) { got_lines.emplace_back(l.text); });
      at += size;
    }
    consumer.finish();
    ASSERT_EQ(got_lines, expected_lines);
    ASSERT_EQ(model.failure_count(), failure_lines);
    if (!tail.empty()) {
      ASSERT_TRUE(model.stray_lines().back().unterminated);
      ASSERT_EQ(model.stray_lines().back().text, tail);
    }
  }
}

}  // namespace
}  // namespace tevclient

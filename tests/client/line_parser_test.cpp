/*
 * Checks the line parser against a table that pairs one input line with a text rendering of the
 * expected result. Each row becomes its own test: the line goes through parse_line, describe()
 * flattens the result to text, and that text is compared with the row. Lines that are recognised
 * must also survive a round trip through format_line, while the rest must keep their text
 * unchanged.
 */
#include "tools/run/line_parser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tevclient {
namespace {

// What a line must parse to, written out field by field ("" for kinds without fields).
struct ParseCase {
  std::string line;
  // Compared whole with what describe() returns, so spacing and field order here must match it
  // exactly.
  std::string expected;
};

// Turning the variant into one string lets a single comparison cover both the kind of line and its
// fields, and a mismatch prints readably.
std::string describe(const ParsedLine& parsed) {
  struct Describe {
    std::string operator()(const OtherLine&) const { return "other"; }
    std::string operator()(const GreetingLine&) const { return "greeting"; }
    std::string operator()(const ClosingLine&) const { return "closing"; }
    // The angle brackets make empty or space-edged text visible: an empty file name shows as
    // file=<>.
    std::string operator()(const FailureLine& l) const {
      return "failure subtest=" + std::to_string(l.subtest) + " file=<" + std::string(l.file) +
             "> line=" + std::to_string(l.line) + " message=<" + std::string(l.message) + ">";
    }
    // Prints in decimal although the line carries hexadecimal, so "progress: ef00" must come out
    // as 61184 (14 * 4096 + 15 * 256).
    std::string operator()(const ProgressLine& l) const {
      return "progress " + std::to_string(l.value);
    }
    // A passed line carries no failure count, and the table expects failures=0 for it.
    std::string operator()(const SummaryLine& l) const {
      return "summary test=" + std::to_string(l.test) + (l.passed ? " passed" : " failed") +
             " subtests=" + std::to_string(l.subtests) + " failures=" + std::to_string(l.failures);
    }
  };
  // std::visit needs a call operator for every alternative, so a new kind of line does not compile
  // until Describe handles it.
  return std::visit(Describe{}, parsed);
}

const std::vector<ParseCase> parse_cases = {
    {"Hello world!", "greeting"},
    {"Hello world! ", "other"},
    {"hello world!", "other"},
    {"Shutting down...", "closing"},
    {"Shutting down..", "other"},
    {"", "other"},
    {"Subtest 3 failed in gxtest/tev.cpp on line 120: Got 5, expected 6",
     "failure subtest=3 file=<gxtest/tev.cpp> line=120 message=<Got 5, expected 6>"},
    // The message is free text and may itself look like a position.
    {"Subtest 7 failed in a.cpp on line 4: see b.cpp on line 9: x",
     "failure subtest=7 file=<a.cpp> line=4 message=<see b.cpp on line 9: x>"},
    // " on line " inside the file name, not followed by a number and ": ", belongs to the file.
    {"Subtest 1 failed in odd on line x.cpp on line 4: m",
     "failure subtest=1 file=<odd on line x.cpp> line=4 message=<m>"},
    {"Subtest 1 failed in f on line 2: ", "failure subtest=1 file=<f> line=2 message=<>"},
    {"Subtest 1 failed in  on line 2: m", "failure subtest=1 file=<> line=2 message=<m>"},
    {"Subtest 0 failed in f on line 0: m", "failure subtest=0 file=<f> line=0 message=<m>"},
    {"Subtest 9223372036854775807 failed in f on line 2147483647: m",
     "failure subtest=9223372036854775807 file=<f> line=2147483647 message=<m>"},
    {"Subtest 9223372036854775808 failed in f on line 1: m", "other"},
    {"Subtest 1 failed in f on line 2147483648: m", "other"},
    {"Subtest 01 failed in f on line 2: m", "other"},
    {"Subtest -1 failed in f on line 2: m", "other"},
    {"Subtest +1 failed in f on line 2: m", "other"},
    {"Subtest 1 failed in f on line -2: m", "other"},
    {"Subtest 1 failed in f on line 2 m", "other"},
    {"Subtest 1 failed in f on line 2:m", "other"},
    {"Subtest  1 failed in f on line 2: m", "other"},
    {"Subtest 1 failed in f", "other"},
    {"Subtest", "other"},
    {"progress: 0", "progress 0"},
    {"progress: ef00", "progress 61184"},
    {"progress: ffffffff", "progress 4294967295"},
    {"progress: 100000000", "other"},
    {"progress: EF00", "other"},
    {"progress: 0ef00", "other"},
    {"progress: 0x100", "other"},
    {"progress: ", "other"},
    {"progress: ef00 ", "other"},
    {"progress:ef00", "other"},
    {"Test 1 passed (63489 subtests)", "summary test=1 passed subtests=63489 failures=0"},
    {"Test 2 passed (0 subtests)", "summary test=2 passed subtests=0 failures=0"},
    {"Test 2 failed (65 subtests, 3 failures)", "summary test=2 failed subtests=65 failures=3"},
    {"Test 1 passed (1 subtest)", "other"},
    {"Test 1 failed (65 subtests)", "other"},
    {"Test 1 failed (65 subtests, 3 failures) ", "other"},
    {"Test 1 passed (63489 subtests)\r", "other"},
    {"Test 2147483648 passed (1 subtests)", "other"},
    {"Test  1 passed (1 subtests)", "other"},
    {"Test 1 passed", "other"},
    {std::string("Hello world!\0", 13), "other"},
};

class ParseLine : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseLine, RecognisesExactlyTheProgramsLines) {
  const ParseCase& c = GetParam();
  const ParsedLine parsed = parse_line(c.line);
  EXPECT_EQ(describe(parsed), c.expected) << "line: " << c.line;
  if (!std::holds_alternative<OtherLine>(parsed)) {
    // This is why leading zeros are refused: "progress: 0ef00" read as a number would print back
    // without its zero.
    EXPECT_EQ(format_line(parsed), c.line) << "a recognised line prints back as it came";
  } else {
    // Holds for stray endings too, such as a trailing "\r" or NUL, which must stay in the text.
    EXPECT_EQ(std::get<OtherLine>(parsed).text, c.line);
  }
}

// Tests are numbered by row position, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, ParseLine, testing::ValuesIn(parse_cases));

}  // namespace
}  // namespace tevclient

// Failure lines and summary lines of the test record.
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/benchrig.h"
#include "console_capture.h"

namespace {

// Replaces every "#" with the test number.
std::string WithNumber(const std::string& text, int number)
{
  std::string result;
  for (char c : text) {
    if (c == '#')
      result += std::to_string(number);
    else
      result += c;
  }
  return result;
}

struct ReportCase {
  const char* name;
  const char* outcomes;  // one check per character: P passes, F fails
  const char* expected;  // all text of the test, "#" standing for its number
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReportCase& c, std::ostream* out)
{
  *out << c.name;
}


// Check i is made at line 100 + i of "gxtest/tev.cpp" with the message "check i".
const ReportCase kReportCases[] = {
    {"NoSubtests", "", "Test # passed (0 subtests)\n"},
    {"AllPass", "PPPP", "Test # passed (4 subtests)\n"},
    {"ThirdOfThreeFails", "PPF",
     "Subtest 3 failed in gxtest/tev.cpp on line 102: check 2\n"
     "Test # failed (3 subtests, 1 failures)\n"},
    {"EveryCheckFails", "FFF",
     "Subtest 1 failed in gxtest/tev.cpp on line 100: check 0\n"
     "Subtest 2 failed in gxtest/tev.cpp on line 101: check 1\n"
     "Subtest 3 failed in gxtest/tev.cpp on line 102: check 2\n"
     "Test # failed (3 subtests, 3 failures)\n"},
    {"TwoFailuresOneSummary", "PFPFP",
     "Subtest 2 failed in gxtest/tev.cpp on line 101: check 1\n"
     "Subtest 4 failed in gxtest/tev.cpp on line 103: check 3\n"
     "Test # failed (5 subtests, 2 failures)\n"},
};

class ReportLines : public ConsoleCapture, public ::testing::WithParamInterface<ReportCase> {
};

TEST_P(ReportLines, TextOfOneTest)
{
  const ReportCase& c = GetParam();
  const int previous = OpenAndCloseEmptyTest();

  privStartTest("gxtest/start.cpp", 7);
  const std::string outcomes = c.outcomes;
  for (int i = 0; i < static_cast<int>(outcomes.size()); ++i)
    privDoTest<1>(outcomes[i] == 'P', "gxtest/tev.cpp", 100 + i, "check {}", i);
  privEndTest();

  EXPECT_EQ(Received(), WithNumber(c.expected, previous + 1));
}

INSTANTIATE_TEST_SUITE_P(Harness, ReportLines, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

using TestSequence = ConsoleCapture;

// Subtest numbers restart with every test, test numbers run on whatever the outcome, and
// each failure line names the position of its own check, not where the test was opened.
TEST_F(TestSequence, SubtestNumbersRestartTestNumbersRunOn)
{
  const int first = OpenAndCloseEmptyTest() + 1;

  privStartTest("a.cpp", 1);
  privTestPassed();
  privTestFailed("a.cpp", 20, "first of a");
  privEndTest();

  privStartTest("b.cpp", 2);
  privTestFailed("b.cpp", 30, "first of b");
  privTestPassed();
  privEndTest();

  privStartTest("c.cpp", 3);
  privTestPassed();
  privEndTest();

  const std::string expected = fmt::format(
      "Subtest 2 failed in a.cpp on line 20: first of a\n"
      "Test {} failed (2 subtests, 1 failures)\n"
      "Subtest 1 failed in b.cpp on line 30: first of b\n"
      "Test {} failed (2 subtests, 1 failures)\n"
      "Test {} passed (1 subtests)\n",
      first, first + 1, first + 2);
  EXPECT_EQ(Received(), expected);
}

// Opening a test clears the counts that the previous one left behind.
TEST_F(TestSequence, NewTestStartsWithZeroCounts)
{
  const int first = OpenAndCloseEmptyTest() + 1;
  privStartTest("a.cpp", 1);
  privTestFailed("a.cpp", 2, "x");
  privTestFailed("a.cpp", 3, "y");
  privEndTest();
  privStartTest("b.cpp", 4);
  privTestPassed();
  privEndTest();

  EXPECT_EQ(Received(), fmt::format("Subtest 1 failed in a.cpp on line 2: x\n"
                                    "Subtest 2 failed in a.cpp on line 3: y\n"
                                    "Test {} failed (2 subtests, 2 failures)\n"
                                    "Test {} passed (1 subtests)\n",
                                    first, first + 1));
}

// An argument that counts how often fmt formats it.
struct FormatCounter {
  int* count;
};

}  // namespace

template <>
struct fmt::formatter<FormatCounter> : fmt::formatter<int> {
  template <typename FormatContext>
  auto format(const FormatCounter& counter, FormatContext& ctx) const
  {
    return fmt::formatter<int>::format(++*counter.count, ctx);
  }
};

namespace {

using CheckMessage = ConsoleCapture;

TEST_F(CheckMessage, FormattedOnlyWhenTheCheckFails)
{
  int formatted = 0;
  const FormatCounter counter{&formatted};

  privStartTest("m.cpp", 1);
  for (int i = 0; i < 1000; ++i)
    privDoTest<1>(true, "m.cpp", 2, "never shown {}", counter);
  EXPECT_EQ(formatted, 0);

  privDoTest<2>(false, "m.cpp", 3, "shown {} of {}", counter, 1001);
  EXPECT_EQ(formatted, 1);
  privEndTest();

  const std::string text = Received();
  EXPECT_NE(text.find("Subtest 1001 failed in m.cpp on line 3: shown 1 of 1001\n"),
            std::string::npos)
      << text;
}

TEST_F(CheckMessage, EscapedBracesAndSpecificationsPassThrough)
{
  privStartTest("m.cpp", 1);
  privDoTest<2>(false, "m.cpp", 5, "{{raw}} {:#x} {:>4}", 255, 7);
  privEndTest();

  const std::string text = Received();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "Subtest 1 failed in m.cpp on line 5: {raw} 0xff    7\n");
}

}  // namespace

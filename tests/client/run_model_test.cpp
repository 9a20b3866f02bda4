#include "tools/run_model.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tevclient {
namespace {

// "number:verdict:subtests:[failed subtests]" for every test, space separated.
std::string describe(const RunModel& model) {
  std::string out;
  for (const TestRecord& test : model.tests()) {
    if (!out.empty()) out += ' ';
    out += std::to_string(test.number) + ":" + std::string(verdict_name(test.verdict())) + ":" +
           std::to_string(test.subtests) + ":[";
    for (std::size_t i = 0; i < test.failures.size(); ++i) {
      out += (i ? "," : "") + std::to_string(test.failures[i].subtest);
    }
    out += "]";
    if (!test.consistent()) out += "!";
  }
  return out;
}

struct ModelCase {
  const char* name;
  std::vector<std::string> lines;
  std::string tests;
  bool complete;
  int current_test;
};

const std::string greeting = "Hello world!";
const std::string closing = "Shutting down...";

const std::vector<ModelCase> model_cases = {
    {"AllPassed",
     {greeting, "progress: 0", "progress: ef00", "Test 1 passed (63489 subtests)",
      "Test 2 passed (65 subtests)", closing},
     "1:passed:63489:[] 2:passed:65:[]", true, 3},
    {"FailuresBelongToTheTestThatCloses",
     {greeting, "Subtest 3 failed in t.cpp on line 1: m", "progress: 0",
      "Subtest 2050 failed in t.cpp on line 2: m", "Test 1 failed (63489 subtests, 2 failures)",
      "Subtest 1 failed in k.cpp on line 3: m", "Subtest 65 failed in k.cpp on line 4: m",
      "Test 2 failed (65 subtests, 2 failures)", closing},
     "1:failed:63489:[3,2050] 2:failed:65:[1,65]", true, 3},
    {"CutDuringTheRandomPhase",
     {greeting, "Subtest 9 failed in t.cpp on line 1: m", "progress: 0", "progress: 100"},
     "1:incomplete:9:[9]", false, 1},
    {"CutBetweenTests", {greeting, "Test 1 passed (63489 subtests)"}, "1:passed:63489:[]", false, 2},
    {"NothingButTheGreeting", {greeting}, "", false, 1},
    {"ClosingWithoutTests", {greeting, closing}, "", false, 1},
    {"ClosingWhileATestIsOpen",
     {greeting, "Subtest 1 failed in t.cpp on line 1: m", closing}, "1:incomplete:1:[1]", false, 1},
    {"SummaryCountsMoreFailuresThanArrived",
     {greeting, "Subtest 4 failed in t.cpp on line 1: m", "Test 1 failed (10 subtests, 2 failures)",
      closing},
     "1:failed:10:[4]!", true, 2},
    {"PassedSummaryDespiteAFailureLine",
     {greeting, "Subtest 4 failed in t.cpp on line 1: m", "Test 1 passed (10 subtests)", closing},
     "1:failed:10:[4]!", true, 2},
    {"TheSummaryNumberIsTheProgramsWord",
     {greeting, "Subtest 2 failed in t.cpp on line 1: m", "Test 5 failed (3 subtests, 1 failures)",
      "Test 6 passed (1 subtests)", closing},
     "5:failed:3:[2] 6:passed:1:[]", true, 7},
    {"StrayLinesDoNotDisturb",
     {"garbage", greeting, "Test 1 passed (x subtests)", "Test 1 passed (2 subtests)", "\x01\x02",
      closing},
     "1:passed:2:[]", true, 2},
};

class Aggregation : public testing::TestWithParam<ModelCase> {};

TEST_P(Aggregation, TestsFailuresAndCompleteness) {
  const ModelCase& c = GetParam();
  RunModel model;
  for (std::size_t i = 0; i < c.lines.size(); ++i) model.add_line(c.lines[i], static_cast<double>(i));
  EXPECT_EQ(describe(model), c.tests);
  EXPECT_EQ(model.complete(), c.complete);
  EXPECT_EQ(model.current_test_number(), c.current_test);
  EXPECT_EQ(model.lines_received(), c.lines.size());
}

INSTANTIATE_TEST_SUITE_P(Table, Aggregation, testing::ValuesIn(model_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Aggregation, KeepsFailureDetailsProgressAndStrayLines) {
  RunModel model;
  model.add_line("Hello world!", 0);
  model.add_line("Subtest 2300 failed in gxtest/tev.cpp on line 120: Mismatch on a=1", 1);
  model.add_line("progress: 1f00", 2);
  model.add_line("Test 1 passed (1 subtest)", 3);
  model.add_stray("cut", 7, true);
  ASSERT_EQ(model.tests().size(), 1u);
  const Failure& failure = model.tests()[0].failures.at(0);
  EXPECT_EQ(failure.subtest, 2300);
  EXPECT_EQ(failure.file, "gxtest/tev.cpp");
  EXPECT_EQ(failure.line, 120);
  EXPECT_EQ(failure.message, "Mismatch on a=1");
  EXPECT_EQ(model.last_progress(), 0x1f00u);
  EXPECT_EQ(model.progress_test(), 1);
  ASSERT_EQ(model.stray_lines().size(), 2u);
  EXPECT_EQ(model.stray_lines()[0].text, "Test 1 passed (1 subtest)");
  EXPECT_FALSE(model.stray_lines()[0].unterminated);
  EXPECT_EQ(model.stray_lines()[1].length, 7u);
  EXPECT_TRUE(model.stray_lines()[1].unterminated);
  EXPECT_EQ(model.failure_count(), 1u);
  EXPECT_TRUE(model.any_failed());
}

TEST(Aggregation, StrayLinesBeyondTheCapAreCountedNotKept) {
  RunModel model;
  const std::size_t extra = 5;
  for (std::size_t i = 0; i < RunModel::max_stray_lines + extra; ++i) model.add_line("junk", 0);
  EXPECT_EQ(model.stray_lines().size(), RunModel::max_stray_lines);
  EXPECT_EQ(model.stray_lines_dropped(), extra);
}

}  // namespace
}  // namespace tevclient

// How checks count against a run: expectations entries against failing and passing subtests,
// a classification cut short, and kept lines shared by every attempt.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tools/client_app.h"
#include "tools/decide/classification.h"
#include "tools/decide/expectations.h"
#include "tools/run/run_model.h"

namespace tevclient {
namespace classification_cases {

RunModel model_of(const std::vector<std::string>& lines, KeepLimits limits = {}) {
  RunModel model(limits);
  double at = 0;
  for (const std::string& line : lines) model.add_line(line, at += 0.1);
  return model;
}

std::string failure(long long subtest, const std::string& message) {
  return "Subtest " + std::to_string(subtest) + " failed in gxtest/tev.cpp on line 1: " + message;
}

// Test 1: 20 subtests, failures at 3, 5 and 12; test 2: 10 subtests, a failure at 2.
const std::vector<std::string> the_run = {
    "Hello world!",
    failure(3, "op=Subtract (1): expected 0, got 1"),
    failure(5, "Got 1, expected 2"),
    failure(12, "op=Add (1): expected 4, got 3"),
    "Test 1 failed (20 subtests, 3 failures)",
    failure(2, "konst: expected 0, got 3"),
    "Test 2 failed (10 subtests, 1 failures)",
    "Shutting down...",
};

struct ExpectationCase {
  const char* file;
  const char* outcomes;  // each failure "TEST/SUBTEST outcome", in order
  const char* passes;    // unexpected passes "TEST:SUBTESTS", or ""
};

// Worked by hand from the documented meaning of each entry.
const ExpectationCase expectation_cases[] = {
    {"", "1/3 fail, 1/5 fail, 1/12 fail, 2/2 fail", ""},
    {"fail 1 3", "1/3 expected fail, 1/5 fail, 1/12 fail, 2/2 fail", ""},
    // A range lists passing checks too: they pass unexpectedly.
    {"fail 1 3-6", "1/3 expected fail, 1/5 expected fail, 1/12 fail, 2/2 fail", "1:4,6"},
    {"fail 1 *", "1/3 expected fail, 1/5 expected fail, 1/12 expected fail, 2/2 fail",
     "1:1-2,4,6-11,13-20"},
    {"fail * 2-3", "1/3 expected fail, 1/5 fail, 1/12 fail, 2/2 expected fail", "1:2 2:3"},
    // A pattern cannot see a passing check.
    {"fail 1 /op=Subtract/", "1/3 expected fail, 1/5 fail, 1/12 fail, 2/2 fail", ""},
    {"fail * /expected 0,/", "1/3 expected fail, 1/5 fail, 1/12 fail, 2/2 expected fail", ""},
    {"fail * 1-4 /expected [04],/", "1/3 expected fail, 1/5 fail, 1/12 fail, 2/2 expected fail", ""},
    {"fail 1 /^Got/", "1/3 fail, 1/5 expected fail, 1/12 fail, 2/2 fail", ""},
    {"flake 1 5", "1/3 fail, 1/5 flake, 1/12 fail, 2/2 fail", ""},
    // The first matching entry decides; a flake entry takes a listed pass in.
    {"flake 1 4-6\nfail 1 4-6", "1/3 fail, 1/5 flake, 1/12 fail, 2/2 fail", ""},
    {"fail 1 5\nflake 1 5", "1/3 fail, 1/5 expected fail, 1/12 fail, 2/2 fail", ""},
    {"fail 1 /Got/\nflake 1 5", "1/3 fail, 1/5 expected fail, 1/12 fail, 2/2 fail", ""},
    // Subtests beyond those run, and tests not run, say nothing.
    {"fail 1 21-30\nfail 3 1", "1/3 fail, 1/5 fail, 1/12 fail, 2/2 fail", ""},
    {"flake * *", "1/3 flake, 1/5 flake, 1/12 flake, 2/2 flake", ""},
};

void PrintTo(const ExpectationCase& c, std::ostream* os) { *os << '"' << c.file << '"'; }

class ExpectationEntries : public testing::TestWithParam<ExpectationCase> {};

TEST_P(ExpectationEntries, GiveEachCheckItsDocumentedOutcome) {
  const ExpectationCase& c = GetParam();
  std::string error;
  const auto expectations = parse_expectations(c.file, "known.txt", error);
  ASSERT_TRUE(expectations) << error;
  const RunModel run = model_of(the_run);
  const Classification result = classify({&run}, &*expectations, nullptr);
  std::string outcomes;
  for (const ClassifiedFailure& entry : result.failures) {
    outcomes += (outcomes.empty() ? "" : ", ") + std::to_string(entry.test) + "/" +
                std::to_string(entry.failure->subtest) + " " + std::string(words_for(entry.outcome).json);
  }
  EXPECT_EQ(outcomes, c.outcomes);
  std::string passes;
  for (const UnexpectedPasses& entry : result.unexpected_passes) {
    passes += (passes.empty() ? "" : " ") + std::to_string(entry.test) + ":" +
              subtest_list_text(entry.subtests);
  }
  EXPECT_EQ(passes, c.passes);
  // The run's unexpected passes are exactly the passing checks that the function of one
  // check calls so.
  for (const TestRecord& test : run.tests()) {
    std::string listed, by_check;
    for (const UnexpectedPasses& entry : result.unexpected_passes) {
      if (entry.test == test.number) listed = subtest_list_text(entry.subtests);
    }
    SubtestRanges passes;
    for (long long subtest = 1; subtest <= test.subtests; ++subtest) {
      const bool failed = std::any_of(test.failures.begin(), test.failures.end(),
                                      [&](const Failure& f) { return f.subtest == subtest; });
      if (failed) continue;
      const CheckVerdict verdict = classify_check(
          {test.number, subtest, {CheckSeen::Passed}, "", false}, &*expectations, "");
      if (verdict.outcome == Outcome::UnexpectedPass) passes.push_back({subtest, subtest});
    }
    EXPECT_EQ(subtest_list_text(merged(passes)), listed) << "test " << test.number;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ExpectationEntries, testing::ValuesIn(expectation_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A program that reports a test number twice ran that test twice: each report is a test of its
// own, with its own checks, and attempts pair the first report with the first, the second with
// the second.
struct ReportedAgainCase {
  const char* name;
  std::vector<std::vector<std::string>> attempts;
  const char* expectations;  // "" for none
  // Per test of the final attempt: "unexpected/expected/flakes/unexpected passes".
  const char* outcomes;
};

const ReportedAgainCase reported_again_cases[] = {
    // The first report failed the known failure 3 and 5; the second failed 7, and passed 3.
    {"EachReportHasItsOwnChecks",
     {{"Hello world!", failure(3, "Got 1"), failure(5, "Got 1"),
       "Test 1 failed (10 subtests, 2 failures)", failure(7, "Got 1"),
       "Test 1 failed (10 subtests, 1 failures)", "Shutting down..."}},
     "fail 1 3",
     "1/1/0/0 1/0/0/1"},
    // Each report of attempt 2 has the opposite outcome of the same report in attempt 1.
    {"AttemptsPairTheReportsInOrder",
     {{"Hello world!", failure(3, "Got 1"), "Test 1 failed (10 subtests, 1 failures)",
       "Test 1 passed (10 subtests)", "Shutting down..."},
      {"Hello world!", "Test 1 passed (10 subtests)", failure(3, "Got 1"),
       "Test 1 failed (10 subtests, 1 failures)", "Shutting down..."}},
     "",
     "0/0/1/0 0/0/1/0"},
    // The summary alone counts the second report's failure.
    {"ASummaryOnlyFailureStaysWithItsReport",
     {{"Hello world!", "Test 1 passed (10 subtests)", "Test 1 failed (10 subtests, 1 failures)",
       "Shutting down..."}},
     "",
     "0/0/0/0 1/0/0/0"},
};

void PrintTo(const ReportedAgainCase& c, std::ostream* os) { *os << c.name; }

class ReportedAgain : public testing::TestWithParam<ReportedAgainCase> {};

TEST_P(ReportedAgain, EachReportOfATestNumberIsClassifiedByItself) {
  const ReportedAgainCase& c = GetParam();
  std::vector<RunModel> runs;
  for (const auto& lines : c.attempts) runs.push_back(model_of(lines));
  std::vector<const RunModel*> attempts;
  for (const RunModel& run : runs) attempts.push_back(&run);
  std::optional<Expectations> expectations;
  if (*c.expectations) {
    std::string error;
    expectations = parse_expectations(c.expectations, "known.txt", error);
    ASSERT_TRUE(expectations) << error;
  }
  const Classification result =
      classify(attempts, expectations ? &*expectations : nullptr, nullptr);
  std::string outcomes;
  for (const TestRecord& test : runs.back().tests()) {
    const TestOutcomes* entry = result.test(test);
    ASSERT_NE(entry, nullptr);
    outcomes += (outcomes.empty() ? "" : " ") + std::to_string(entry->unexpected) + "/" +
                std::to_string(entry->expected) + "/" + std::to_string(entry->flakes) + "/" +
                std::to_string(entry->unexpected_passes);
  }
  EXPECT_EQ(outcomes, c.outcomes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportedAgain, testing::ValuesIn(reported_again_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClassificationCutShort, FailuresNotYetSortedCountAsUnexpected) {
  std::vector<std::string> lines = {"Hello world!"};
  for (int subtest = 1; subtest <= 1000; ++subtest) lines.push_back(failure(subtest, "Got 1"));
  lines.push_back("Test 1 failed (1000 subtests, 1000 failures)");
  lines.push_back("Shutting down...");
  const RunModel run = model_of(lines);
  std::string error;
  const auto everything_known = parse_expectations("fail 1 *", "known.txt", error);
  ASSERT_TRUE(everything_known) << error;

  EXPECT_EQ(classify({&run}, &*everything_known, nullptr).unexpected_total(), 0);
  int asked = 0;
  const Classification stopped =
      classify({&run}, &*everything_known, nullptr, "", [&] { return ++asked >= 2; });
  EXPECT_TRUE(stopped.cut_short);
  // Asked every 16 failures: at the 16th it went on, at the 32nd it stopped, so the first 31
  // were sorted.
  EXPECT_EQ(stopped.total(Outcome::ExpectedFail), 31);
  EXPECT_EQ(stopped.unexpected_total(), 1000 - 31);
}

TEST(KeptLines, TheLimitsAreSharedByEveryAttemptNotGrantedAfresh) {
  KeepLimits limits;
  limits.failures = 5;
  limits.stray_lines = 3;
  limits.tests = 3;
  std::vector<std::string> lines = {"Hello world!"};
  for (int subtest = 1; subtest <= 3; ++subtest) lines.push_back(failure(subtest, "Got 1"));
  lines.push_back("stray one");
  lines.push_back("stray two");
  lines.push_back("Test 1 failed (3 subtests, 3 failures)");
  lines.push_back("Test 2 passed (1 subtests)");
  const RunModel first = model_of(lines, limits);
  const KeepLimits left = limits_left(limits, first);
  EXPECT_EQ(left.failures, 2u);
  EXPECT_EQ(left.stray_lines, 1u);
  EXPECT_EQ(left.tests, 1u);
  EXPECT_EQ(left.failure_bytes, limits.failure_bytes - first.failure_bytes_kept());

  const RunModel second = model_of(lines, left);
  EXPECT_EQ(second.failure_count() - second.failures_dropped(), 2u);
  EXPECT_EQ(second.failures_dropped(), 1);
  EXPECT_EQ(second.stray_lines().size(), 1u);
  // Test 1 is kept, test 2 only counted.
  EXPECT_EQ(second.tests().size(), 1u);
  EXPECT_EQ(second.unkept_tests().closed, 1);
  EXPECT_TRUE(second.truncated());
  const KeepLimits none = limits_left(left, second);
  EXPECT_EQ(none.failures, 0u);
  EXPECT_EQ(none.stray_lines, 0u);
  EXPECT_EQ(none.tests, 0u);
}

}  // namespace classification_cases
}  // namespace tevclient

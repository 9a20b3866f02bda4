// The comparison of two runs, check by check, and the results files read back for it.
#include "tools/decide/baseline.h"
#include "tools/decide/baseline_reader.h"
#include "tools/report/comparison_text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace tevclient {
namespace {

// A test of a run: how far it got and the subtests that failed.
struct TestOf {
  // The cases fill this struct by position, so the order of the fields matters: {1, false, 40,
  // {3}} is test 1, not closed, 40 subtests reached, subtest 3 failed.
  int number;
  bool closed;
  long long subtests;  // for a closed test its subtests, else those reached
  std::vector<long long> failed;
};

// Keeps the failures the compared tests borrow.
struct TwoRuns {
  // The entries of tests point at the inner vectors here, so this object has to outlive each use
  // of them. Moving it keeps the pointers good, but a copy's tests would still point into the
  // original.
  std::vector<std::vector<Failure>> failures;
  ComparedRun tests;
};

// Each failure of a run gets the same message, so that a test can tell from an entry which run it
// was taken from.
TwoRuns run_of(const std::vector<TestOf>& tests, const std::string& message) {
  TwoRuns run;
  // Without this, a later emplace_back could reallocate the outer vector and leave the pointers
  // already stored in run.tests dangling.
  run.failures.reserve(tests.size());
  for (const TestOf& test : tests) {
    auto& failures = run.failures.emplace_back();
    for (const long long subtest : test.failed) failures.push_back({subtest, "t.cpp", 1, message});
    // The count goes into one of two places and LLONG_MAX, meaning no limit known, into the other.
    // A closed test with 100 subtests gives 100 and LLONG_MAX; one cut off after 40 gives
    // LLONG_MAX and 40.
    run.tests.push_back({test.number, test.closed, test.closed ? test.subtests : LLONG_MAX,
                         test.closed ? LLONG_MAX : test.subtests, &failures, {}});
  }
  return run;
}

// "1/3 2/7": test/subtest of each entry, and for those not reached "+" when the failure is
// the later run's.
std::string compared_keys(const std::vector<KeyedFailure>& list) {
  std::string out;
  for (const auto& entry : list) {
    // The space goes before each entry but the first, so an empty list gives an empty string and
    // the tables can write "" for it.
    out += (out.empty() ? "" : " ") + std::to_string(entry.test) + "/" +
           std::to_string(entry.failure.subtest) + (entry.of_later_run ? "+" : "");
  }
  return out;
}

// A check that failed in just one run counts as regressed or fixed only if the other run reached
// it; otherwise it is listed as not reached. A count of N covers subtests 1 to N inclusive: with
// the earlier test closed at 40, a later failure of 40 is a regression and one of 41 was not
// reached. Subtest 0 lies below that range.
TEST(CompareRuns, SortsEachCheckThatFailedInEitherRunIntoOneList) {
  const struct {
    const char* name;
    std::vector<TestOf> earlier, later;
    // Expected lists in the form compared_keys writes, where order matters too.
    std::string regressed, fixed, still, not_reached;
  } cases[] = {
      {"same failures", {{1, true, 100, {3, 50}}}, {{1, true, 100, {3, 50}}}, "", "", "1/3 1/50", ""},
      {"one more failure later", {{1, true, 100, {3}}}, {{1, true, 100, {3, 50}}}, "1/50", "", "1/3", ""},
      {"one fewer failure later", {{1, true, 100, {3, 50}}}, {{1, true, 100, {50}}}, "", "1/3", "1/50", ""},
      // The earlier run stopped after 40 subtests of test 1: 50 was never checked there.
      {"earlier cut off", {{1, false, 40, {3}}}, {{1, true, 100, {3, 50}}}, "", "", "1/3", "1/50+"},
      {"earlier closed short", {{1, true, 40, {}}}, {{1, true, 100, {40, 41}}}, "1/40", "", "", "1/41+"},
      // The later run reached 60 of test 1's subtests: 50 passed there, 70 was not reached.
      {"later cut off", {{1, true, 100, {50, 70}}}, {{1, false, 60, {}}}, "", "1/50", "", "1/70"},
      {"a test the earlier run never began", {{1, true, 100, {}}}, {{1, true, 100, {}}, {2, true, 65, {7}}},
       "", "", "", "2/7+"},
      {"a test the later run never began", {{1, true, 100, {}}, {2, true, 65, {7}}}, {{1, true, 100, {}}},
       "", "", "", "2/7"},
      {"same subtest, other test", {{1, true, 100, {3}}, {2, true, 65, {}}},
       {{1, true, 100, {}}, {2, true, 65, {3}}}, "2/3", "1/3", "", ""},
      {"subtest 0 is never checked", {{1, true, 100, {}}}, {{1, true, 100, {0}}}, "", "", "", "1/0+"},
  };
  for (const auto& c : cases) {
    // Both runs are kept in named variables because compare_runs reads their failures through
    // pointers.
    const TwoRuns earlier = run_of(c.earlier, "before");
    const TwoRuns later = run_of(c.later, "now");
    const BaselineComparison result = compare_runs(earlier.tests, later.tests);
    EXPECT_EQ(compared_keys(result.new_failures), c.regressed) << c.name;
    EXPECT_EQ(compared_keys(result.fixed), c.fixed) << c.name;
    EXPECT_EQ(compared_keys(result.still_failing), c.still) << c.name;
    EXPECT_EQ(compared_keys(result.not_reached), c.not_reached) << c.name;
    // run_of gives no test a diagnosis, so there is nothing that could differ.
    EXPECT_TRUE(result.diagnosis_changes.empty()) << c.name;
  }
}

// Subtest 3 failed only before, 5 only now and 4 in both. A fixed check can only show the earlier
// message; one that fails in both runs shows the later one.
TEST(CompareRuns, ListsEntriesWithTheMessageOfTheRunThatFailed) {
  const TwoRuns earlier = run_of({{1, true, 100, {3, 4}}}, "before");
  const TwoRuns later = run_of({{1, true, 100, {4, 5}}}, "now");
  const BaselineComparison result = compare_runs(earlier.tests, later.tests);
  // This has to be an ASSERT, since the lines below index the first entry of each list.
  ASSERT_EQ(compared_keys(result.new_failures) + "|" + compared_keys(result.fixed) + "|" + compared_keys(result.still_failing),
            "1/5|1/3|1/4");
  EXPECT_EQ(result.new_failures[0].failure.message, "now");
  EXPECT_EQ(result.fixed[0].failure.message, "before");
  EXPECT_EQ(result.still_failing[0].failure.message, "now");
}

// Both runs have the same failures, so only the diagnosis lines set below can make a difference.
// Test 1 has equal lines and must not be listed.
TEST(CompareRuns, NamesTheTestsWhoseDiagnosisChanged) {
  TwoRuns earlier = run_of({{1, true, 100, {3}}, {2, true, 65, {7}}}, "m");
  TwoRuns later = run_of({{1, true, 100, {3}}, {2, true, 65, {7}}}, "m");
  earlier.tests[0].diagnosis = {"explained by \"A\": 1 of 1 failures"};
  later.tests[0].diagnosis = {"explained by \"A\": 1 of 1 failures"};
  earlier.tests[1].diagnosis = {"explained by \"A\": 1 of 1 failures"};
  later.tests[1].diagnosis = {"no known mistake explains 1 failure"};
  const BaselineComparison result = compare_runs(earlier.tests, later.tests);
  ASSERT_EQ(result.diagnosis_changes.size(), 1u);
  // This is the test's number, not its index: test 2 sits at index 1 of the runs.
  EXPECT_EQ(result.diagnosis_changes[0].test, 2);
  EXPECT_EQ(result.diagnosis_changes[0].before, earlier.tests[1].diagnosis);
  EXPECT_EQ(result.diagnosis_changes[0].after, later.tests[1].diagnosis);
}

// Subtests in a row are joined into a range, so 4, 5 and 6 become 4-6. The limit of 2 holds for
// each test, not for the list: test 1 shows two of its three lines and "... and 1 more", and test
// 2 still shows its own. The number in a heading counts checks, 3 + 1 = 4 for the regressed ones.
TEST(ComparisonText, NamesTheSubtestsOfEachListAndShowsAtMostTheLinesAskedFor) {
  const TwoRuns earlier = run_of({{1, true, 100, {3, 9}}, {2, true, 65, {}}}, "before");
  const TwoRuns later = run_of({{1, true, 100, {4, 5, 6, 9}}, {2, true, 65, {7}}}, "now");
  const BaselineComparison result = compare_runs(earlier.tests, later.tests);
  std::ostringstream out;
  print_comparison(out, result, 2, {"the baseline", "this run"});
  EXPECT_EQ(out.str(),
            "Regressed: 4\n"
            "  Test 1: 3 subtests: 4-6\n"
            "    subtest 4 at t.cpp:1: now\n"
            "    subtest 5 at t.cpp:1: now\n"
            "    ... and 1 more\n"
            "  Test 2: 1 subtest: 7\n"
            "    subtest 7 at t.cpp:1: now\n"
            "Fixed: 1\n"
            "  Test 1: 1 subtest: 3\n"
            "    subtest 3 at t.cpp:1: before\n"
            "Still failing: 1\n"
            "  Test 1: 1 subtest: 9\n"
            "    subtest 9 at t.cpp:1: now\n");
  // A limit of 0 drops the line of each subtest but keeps the summary line with its range.
  std::ostringstream none;
  print_comparison(none, result, 0, {"the baseline", "this run"});
  EXPECT_EQ(none.str().find("subtest 4 at"), std::string::npos);
  EXPECT_NE(none.str().find("  Test 1: 3 subtests: 4-6\n"), std::string::npos);
}

// A results file's test with the facts a comparison reads; `facts` replaces some of them.
std::string results_with(const std::string& facts) {
  // The facts are put at the end of the test's object, so they must begin with a comma or be
  // empty. Replacing works by repeating a key, which relies on the reader taking the last of two
  // equal keys.
  return R"({"format":"tevtest-client results","outcome":"failed checks: 1 failure in test 1",)"
         R"("exit_status":1,"program":{"gpu":{"name":"konst GPU","file":"k.so"}},)"
         R"("tests":[{"number":1,"failures":[{"subtest":3}],"closed":false,"subtests":3,)"
         R"("subtests_reached":40,"verdict":"incomplete","diagnosis":{"lines":["explained"]},)"
         R"("triage":{"fields":[{"field":"op","values":[{"value":"Add","count":1}]},)"
         R"({"field":"check","values":[{"value":"random","count":1}]}]})" +
         facts + "}]}";
}

TEST(CompareFile, ReadsHowFarEachTestGotItsDiagnosisAndItsKindsOfChecks) {
  std::string error;
  const auto run = baseline_from_text(results_with(""), error);
  ASSERT_TRUE(run) << error;
  EXPECT_EQ(run->gpu, "konst GPU");
  EXPECT_EQ(run->outcome, "failed checks: 1 failure in test 1");
  EXPECT_EQ(run->exit_status, 1);
  ASSERT_EQ(run->tests.size(), 1u);
  const BaselineTest& test = run->tests[0];
  EXPECT_FALSE(test.closed);
  // The reach comes from subtests_reached; the 3 under "subtests" must not be taken for it.
  EXPECT_EQ(test.reached, 40);
  EXPECT_EQ(test.verdict, "incomplete");
  EXPECT_EQ(test.diagnosis, std::vector<std::string>{"explained"});
  // Only the triage field named "check" supplies kinds, so the "op" field's Add is left out and
  // one entry remains.
  ASSERT_EQ(test.check_kinds.size(), 1u);
  EXPECT_EQ(test.check_kinds[0], (std::pair<std::string, long long>{"random", 1}));
}

// Each case replaces one fact with a value of the wrong type or range. The message has to give the
// path to that value, with list positions counted from 0, and the value or type found there.
TEST(CompareFile, WrongFactsRefuseTheFile) {
  const struct {
    std::string facts;
    std::string error;
  } cases[] = {
      {R"(,"closed":1)", "/tests/0/closed is 1, not true or false"},
      {R"(,"subtests_reached":-4)", "/tests/0/subtests_reached is -4, not an integer"},
      {R"(,"diagnosis":{"lines":[7]})", "/tests/0/diagnosis/lines/0 is 7, not a string"},
      {R"(,"diagnosis":[])", "/tests/0/diagnosis is a list, not an object or null"},
      {R"(,"triage":{"fields":[{"field":"check","values":[{"value":"x","count":1.5}]}]})",
       "/tests/0/triage/fields/0/values/0/count is 1.5, not an integer"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(baseline_from_text(results_with(c.facts), error)) << c.facts;
    // Only the start is compared, so the message may go on after the part given in the table.
    EXPECT_TRUE(error.starts_with(c.error)) << c.facts << ": " << error;
  }
  std::string error;
  // null is accepted for both facts, unlike the empty list refused above, and reads as a test
  // without a diagnosis.
  const auto without = baseline_from_text(results_with(R"(,"diagnosis":null,"triage":null)"), error);
  ASSERT_TRUE(without) << error;
  EXPECT_TRUE(without->tests[0].diagnosis.empty());
}

}  // namespace
}  // namespace tevclient

namespace tevclient {
namespace {

// A results file of `tests` tests with `failures` failures in its first.
std::string results_of_size(std::size_t tests, std::size_t failures) {
  // Tests carry only a number and their failures, so the largest case also shows that the reader
  // accepts a file without the other facts.
  std::string text = R"({"format":"tevtest-client results","tests":[)";
  for (std::size_t t = 0; t < tests; ++t) {
    // Doubled braces are how fmt writes a literal brace. Two tests with one failure give
    // {"number":1,"failures":[{"subtest":1}]},{"number":2,"failures":[]} as the list's content.
    text += fmt::format(R"({}{{"number":{},"failures":[)", t ? "," : "", t + 1);
    // The check on t gives the failures to the first test alone, so the file's total equals the
    // number asked for.
    for (std::size_t f = 0; t == 0 && f < failures; ++f) {
      text += fmt::format(R"({}{{"subtest":{}}})", f ? "," : "", f + 1);
    }
    text += "]}";
  }
  return text + "]}";
}

// No run keeps more than 1,000 tests and 250,000 failures; a file beyond them is refused.
TEST(CompareFile, NoMoreTestsOrFailuresThanARunKeeps) {
  // The first case sits exactly on both limits at once and must be read; each of the others goes
  // one past a single limit, so its message can come from that limit only.
  const struct {
    std::size_t tests, failures;
    std::string error;  // empty: read
  } cases[] = {
      {1000, 250000, ""},
      {1001, 0, "/tests holds 1001 tests, more than the 1000 a run keeps"},
      {1, 250001, "/tests/0/failures: the file holds more than the 250000 failures a run keeps"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto run = baseline_from_text(results_of_size(c.tests, c.failures), error);
    EXPECT_EQ(run.has_value(), c.error.empty()) << error;
    // For the file that is read, this also checks that the error stayed empty.
    EXPECT_EQ(error, c.error);
    if (run) {
      EXPECT_EQ(run->tests.size(), c.tests);
    }
  }
}

}  // namespace
}  // namespace tevclient

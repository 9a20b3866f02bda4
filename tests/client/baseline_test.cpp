#include "tools/baseline.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace tevclient {
namespace {

struct Key {
  int test;
  long long subtest;
};

Baseline baseline_of(const std::vector<Key>& keys) {
  Baseline baseline;
  for (const Key& key : keys) {
    if (baseline.tests.empty() || baseline.tests.back().number != key.test) {
      baseline.tests.push_back(BaselineTest{key.test, {}});
    }
    baseline.tests.back().failures.push_back(Failure{key.subtest, "old.cpp", 1, "before"});
  }
  return baseline;
}

std::string keys(const std::vector<KeyedFailure>& list) {
  std::string out;
  for (const auto& entry : list) {
    out += (out.empty() ? "" : " ") + std::to_string(entry.test) + "/" +
           std::to_string(entry.failure.subtest);
  }
  return out;
}

// Test 1 has 100 subtests and fails 3 and 50; test 2 (20 subtests) fails 7; the stream then
// ends inside test 3, which failed subtest 2 so far.
RunModel run_with_failures() {
  RunModel run;
  for (const char* line : {"Hello world!", "Subtest 3 failed in t.cpp on line 1: now",
                           "Subtest 50 failed in t.cpp on line 2: now",
                           "Test 1 failed (100 subtests, 2 failures)",
                           "Subtest 7 failed in k.cpp on line 3: now",
                           "Test 2 failed (20 subtests, 1 failures)",
                           "Subtest 2 failed in x.cpp on line 4: now"}) {
    run.add_line(line, 0);
  }
  return run;
}

TEST(Baseline, SortsFailuresIntoNewFixedStillAndNotReached) {
  const struct {
    const char* name;
    std::vector<Key> baseline;
    std::string new_failures, fixed, still, not_reached;
  } cases[] = {
      {"same failures", {{1, 3}, {1, 50}, {2, 7}, {3, 2}}, "", "", "1/3 1/50 2/7 3/2", ""},
      {"empty baseline", {}, "1/3 1/50 2/7 3/2", "", "", ""},
      {"one more in the baseline", {{1, 3}, {1, 50}, {1, 99}, {2, 7}, {3, 2}}, "", "1/99",
       "1/3 1/50 2/7 3/2", ""},
      {"one the baseline lacks", {{1, 3}, {2, 7}, {3, 2}}, "1/50", "", "1/3 2/7 3/2", ""},
      // Subtest 101 of test 1 and anything of tests 3 and 4 was not checked to its end here.
      {"beyond what ran", {{1, 3}, {1, 101}, {3, 5}, {4, 1}}, "1/50 2/7 3/2", "",
       "1/3", "1/101 3/5 4/1"},
      {"same subtest, other test", {{2, 3}}, "1/3 1/50 2/7 3/2", "2/3", "", ""},
  };
  const RunModel run = run_with_failures();
  for (const auto& c : cases) {
    const BaselineComparison result = compare_with_baseline(baseline_of(c.baseline), run);
    EXPECT_EQ(keys(result.new_failures), c.new_failures) << c.name;
    EXPECT_EQ(keys(result.fixed), c.fixed) << c.name;
    EXPECT_EQ(keys(result.still_failing), c.still) << c.name;
    EXPECT_EQ(keys(result.not_reached), c.not_reached) << c.name;
  }
}

TEST(Baseline, StillFailingShowsTodaysMessageAndListsAreCut) {
  const RunModel run = run_with_failures();
  const BaselineComparison result = compare_with_baseline(baseline_of({{1, 3}, {1, 99}}), run);
  ASSERT_EQ(result.still_failing.size(), 1u);
  EXPECT_EQ(result.still_failing[0].failure.message, "now");
  std::ostringstream out;
  print_comparison(out, result, 2);
  EXPECT_EQ(out.str(),
            "New failures: 3\n"
            "  test 1 subtest 50 at t.cpp:2: now\n"
            "  test 2 subtest 7 at k.cpp:3: now\n"
            "  ... and 1 more\n"
            "Fixed: 1\n"
            "  test 1 subtest 99 at old.cpp:1: before\n"
            "Still failing: 1\n"
            "  test 1 subtest 3 at t.cpp:1: now\n");
}

}  // namespace
}  // namespace tevclient

// Comparison of a run with an earlier run's results (its --json file).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/run/run_model.h"

namespace tevclient {

// A failure is known by its test and subtest number. The program draws its random cases from
// an unseeded rand(), so subtest n of a test checks the same case in every run.
struct KeyedFailure {
  int test = 0;
  Failure failure;
};

struct BaselineTest {
  int number = 0;
  std::vector<Failure> failures;
};

struct Baseline {
  std::vector<BaselineTest> tests;
};

struct BaselineComparison {
  std::vector<KeyedFailure> new_failures;   // failing now, not in the baseline
  std::vector<KeyedFailure> still_failing;  // in both (as reported now)
  std::vector<KeyedFailure> fixed;          // in the baseline, checked now and passed
  std::vector<KeyedFailure> not_reached;    // in the baseline, not checked in this run
};

BaselineComparison compare_with_baseline(const Baseline& baseline, const RunModel& run);

// The three lists (and those not reached) for people; long lists are cut to their first
// `max_listed` entries.
inline constexpr std::size_t max_listed = 100;
void print_comparison(std::ostream& out, const BaselineComparison& comparison,
                      std::size_t max_listed_per_list = max_listed);

}  // namespace tevclient

#include "tools/decide/baseline.h"

#include <set>

namespace tevclient {
namespace {

using Key = std::pair<int, long long>;

// Whether the run checked subtest `subtest` of test `number`: a closed test up to its
// subtests, one cut off up to what its lines prove. A test the run never began was not
// checked.
bool checked(const ComparedRun& run, int number, long long subtest) {
  for (const ComparedTest& test : run) {
    if (test.number != number || subtest < 1) continue;
    if (subtest <= (test.closed ? test.subtests : test.reached)) return true;
  }
  return false;
}

std::set<Key> failing_in(const ComparedRun& run) {
  std::set<Key> keys;
  for (const ComparedTest& test : run) {
    for (const Failure& failure : *test.failures) keys.insert({test.number, failure.subtest});
  }
  return keys;
}

void compare_diagnoses(const ComparedRun& earlier, const ComparedRun& later,
                       BaselineComparison& comparison) {
  std::set<int> seen;
  const auto lines_of = [](const ComparedRun& run, int number) {
    for (const ComparedTest& test : run) {
      if (test.number == number) return test.diagnosis;
    }
    return std::vector<std::string>{};
  };
  for (const ComparedRun* run : {&earlier, &later}) {
    for (const ComparedTest& test : *run) {
      if (!seen.insert(test.number).second) continue;
      auto before = lines_of(earlier, test.number);
      auto after = lines_of(later, test.number);
      if (before != after) {
        comparison.diagnosis_changes.push_back({test.number, std::move(before), std::move(after)});
      }
    }
  }
}

}  // namespace

ComparedRun compared_run(const Baseline& baseline) {
  ComparedRun run;
  for (const BaselineTest& test : baseline.tests) {
    run.push_back({test.number, test.closed, test.subtests, test.reached, &test.failures,
                   test.diagnosis});
  }
  return run;
}

ComparedRun compared_run(const RunModel& model) {
  ComparedRun run;
  for (const TestRecord& test : model.tests()) {
    run.push_back({test.number, test.closed, test.subtests, test.reached(), &test.failures, {}});
  }
  return run;
}

BaselineComparison compare_runs(const ComparedRun& earlier, const ComparedRun& later) {
  const std::set<Key> failed_before = failing_in(earlier);
  const std::set<Key> failing_now = failing_in(later);
  BaselineComparison comparison;
  std::set<Key> listed;
  for (const ComparedTest& test : later) {
    for (const Failure& failure : *test.failures) {
      const Key key{test.number, failure.subtest};
      if (!listed.insert(key).second) continue;
      if (failed_before.count(key)) {
        comparison.still_failing.push_back({test.number, failure});
      } else if (checked(earlier, test.number, failure.subtest)) {
        comparison.new_failures.push_back({test.number, failure});
      } else {
        comparison.not_reached.push_back({test.number, failure, true});
      }
    }
  }
  for (const ComparedTest& test : earlier) {
    for (const Failure& failure : *test.failures) {
      const Key key{test.number, failure.subtest};
      if (failing_now.count(key) || !listed.insert(key).second) continue;
      auto& list = checked(later, test.number, failure.subtest) ? comparison.fixed
                                                                 : comparison.not_reached;
      list.push_back({test.number, failure});
    }
  }
  compare_diagnoses(earlier, later, comparison);
  return comparison;
}

BaselineComparison compare_with_baseline(const Baseline& baseline, const RunModel& run) {
  ComparedRun earlier = compared_run(baseline);
  for (ComparedTest& test : earlier) test.diagnosis.clear();
  return compare_runs(earlier, compared_run(run));
}

}  // namespace tevclient

/*
 * Sorts the failed checks of two runs into regressed, still failing, fixed and not reached, and
 * finds the tests whose diagnosis changed. A saved file and a live run are first brought into the
 * same form, so one algorithm serves both. A check is known by its test and subtest number, and a
 * missing failure counts as a pass only when the run got as far as that subtest. The compared form
 * borrows the failure lists, so their source must outlive it, while the result holds copies.
 */
#include "tools/decide/baseline.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tevclient {
namespace {

using Key = std::pair<int, long long>;

// How far a run checked each test number: a closed test up to its subtests, one cut off up
// to what its lines prove (a number reported twice: the further of the two). A test the run
// never began was not checked.
class CheckedSubtests {
 public:
  explicit CheckedSubtests(const ComparedRun& run) {
    for (const ComparedTest& test : run) {
      long long& reach = reach_[test.number];
      // A new entry starts at 0, so the maximum also works for the first report. A closed test
      // with 100 subtests covers 1 to 100; one cut off after 40 covers 1 to 40.
      reach = std::max(reach, test.closed ? test.subtests : test.reached);
    }
  }
  bool checked(int number, long long subtest) const {
    const auto found = reach_.find(number);
    // Subtest 0 is never taken as checked, so a failure there that only one run has ends up as not
    // reached.
    return subtest >= 1 && found != reach_.end() && subtest <= found->second;
  }

 private:
  std::unordered_map<int, long long> reach_;
};

std::set<Key> failing_in(const ComparedRun& run) {
  std::set<Key> keys;
  for (const ComparedTest& test : run) {
    for (const Failure& failure : *test.failures) keys.insert({test.number, failure.subtest});
  }
  return keys;
}

// The diagnosis of each test number (of its first report), by number.
std::unordered_map<int, const std::vector<std::string>*> diagnoses_of(const ComparedRun& run) {
  std::unordered_map<int, const std::vector<std::string>*> lines;
  // try_emplace leaves an existing entry alone, which keeps the first report. The pointers lead
  // into `run`, which must outlive the map.
  for (const ComparedTest& test : run) lines.try_emplace(test.number, &test.diagnosis);
  return lines;
}

void compare_diagnoses(const ComparedRun& earlier, const ComparedRun& later,
                       BaselineComparison& comparison) {
  const auto before = diagnoses_of(earlier), after = diagnoses_of(later);
  // Stands for the diagnosis of a test that a run does not have, so a missing test and one without
  // diagnosis lines compare as equal.
  const std::vector<std::string> none;
  const auto lines = [&none](const auto& of, int number) {
    const auto found = of.find(number);
    return found == of.end() ? &none : found->second;
  };
  std::unordered_set<int> seen;
  for (const ComparedRun* run : {&earlier, &later}) {
    for (const ComparedTest& test : *run) {
      if (!seen.insert(test.number).second) continue;
      const auto* was = lines(before, test.number);
      const auto* is = lines(after, test.number);
      if (*was != *is) comparison.diagnosis_changes.push_back({test.number, *was, *is});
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
  const CheckedSubtests checked_before(earlier), checked_now(later);
  BaselineComparison comparison;
  std::set<Key> listed;
  for (const ComparedTest& test : later) {
    for (const Failure& failure : *test.failures) {
      const Key key{test.number, failure.subtest};
      // A check reported twice is listed once, with the failure that came first.
      if (!listed.insert(key).second) continue;
      // Asked before the reach: a check that failed in the earlier run usually lies within its
      // reach too and would otherwise be taken for a regression. For a new failure of subtest 50,
      // an earlier run that covered 100 subtests makes it a regression, one cut off after 40 makes
      // it not reached.
      if (failed_before.count(key)) {
        comparison.still_failing.push_back({test.number, failure});
      } else if (checked_before.checked(test.number, failure.subtest)) {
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
      // With a later run cut off after 30, an earlier failure of subtest 20 is fixed and one of
      // subtest 50 not reached. A test the later run never began has no reach, so its failures are
      // never called fixed.
      auto& list = checked_now.checked(test.number, failure.subtest) ? comparison.fixed
                                                                      : comparison.not_reached;
      list.push_back({test.number, failure});
    }
  }
  compare_diagnoses(earlier, later, comparison);
  return comparison;
}

BaselineComparison compare_with_baseline(const Baseline& baseline, const RunModel& run) {
  ComparedRun earlier = compared_run(baseline);
  // The live run's tests carry no diagnosis lines, so any the file has would show up as changes.
  // Only the copies are cleared, not the baseline.
  for (ComparedTest& test : earlier) test.diagnosis.clear();
  return compare_runs(earlier, compared_run(run));
}

}  // namespace tevclient

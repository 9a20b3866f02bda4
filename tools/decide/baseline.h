// Comparison of a run with an earlier run: the checks that regressed, were fixed, still fail
// or were not reached, and the tests whose diagnosis changed. The earlier run is a results
// file read back (--baseline, compare) or, for compare, any run before the later one.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/run/run_model.h"

namespace tevclient {

// A failure is known by its test and subtest number. The program draws its random cases from
// an unseeded rand(), so subtest n of a test checks the same case in every run.
struct KeyedFailure {
  int test = 0;
  Failure failure;
  // For a check not reached: the failure is the later run's and the earlier run did not get
  // that far (otherwise it is the earlier run's and the later run did not).
  bool of_later_run = false;
};

// A test of a results file. A file that leaves out how far a test got (a hand-written one)
// is taken as closed and complete.
struct BaselineTest {
  int number = 0;
  std::vector<Failure> failures;
  bool closed = true;
  long long subtests = LLONG_MAX;  // from its summary line
  long long reached = LLONG_MAX;   // subtests known to be done
  // Given initial values, so that {number, failures} says all a test of a hand-made file is.
  std::string verdict = "";  // "passed", "failed", ... ("" when the file has none)
  std::vector<std::string> diagnosis = {};  // its diagnosis lines
  std::vector<std::pair<std::string, long long>> check_kinds = {};  // failures by kind of check
};

struct Baseline {
  std::string gpu;      // the GPU the program named, "" when unnamed
  std::string outcome;  // the run's result line, "" when the file has none
  std::optional<int> exit_status;
  std::vector<BaselineTest> tests;
};

// A test of a run as it is compared; its failures are borrowed from the run or the file.
struct ComparedTest {
  int number = 0;
  bool closed = true;
  long long subtests = LLONG_MAX;
  long long reached = LLONG_MAX;
  const std::vector<Failure>* failures = nullptr;
  std::vector<std::string> diagnosis;
};
using ComparedRun = std::vector<ComparedTest>;

ComparedRun compared_run(const Baseline& baseline);
// The run's tests, without their diagnosis (the caller adds the lines it worked out).
ComparedRun compared_run(const RunModel& run);

// A test whose diagnosis lines differ between the two runs.
struct DiagnosisChange {
  int test = 0;
  std::vector<std::string> before, after;
};

struct BaselineComparison {
  std::vector<KeyedFailure> new_failures;   // failing now, checked and passed before
  std::vector<KeyedFailure> still_failing;  // in both (as reported now)
  std::vector<KeyedFailure> fixed;          // failing before, checked now and passed
  std::vector<KeyedFailure> not_reached;    // failing in one, not checked in the other
  std::vector<DiagnosisChange> diagnosis_changes;
};

// `later` against `earlier`: each check that failed in either, once.
BaselineComparison compare_runs(const ComparedRun& earlier, const ComparedRun& later);
// The live run against a results file (without the diagnosis).
BaselineComparison compare_with_baseline(const Baseline& baseline, const RunModel& run);

}  // namespace tevclient

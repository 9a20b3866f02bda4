// Which known implementation mistakes explain a test's failures. A mistake (or a pair of the
// combiner's arithmetic mistakes) explains a group of failures when the model with that
// mistake reproduces every measured value in the group, contradicts no other failure (a
// different wrong value where it changes the result) and changes no check that passed.
#pragma once

#include <string>
#include <vector>

#include "tools/analysis/diagnosis/combiner_model.h"
#include "tools/run/run_model.h"

namespace tevclient::diagnosis {

struct Explanation {
  std::vector<MistakeSet> mistakes;  // more than one: each explains the group equally well
  long long failures = 0;            // failures of the group
  long long passing_changed = 0;     // checks that passed but that it would change
};

struct TestDiagnosis {
  int test = 0;
  const TestRecord* record = nullptr;    // the test diagnosed
  long long failures = 0;                // failures kept
  std::vector<Explanation> explained;    // disjoint groups, largest first
  long long unexplained = 0;             // failures no explanation takes in
  long long without_inputs = 0;          // of those: messages that carry no inputs
  long long model_disagrees = 0;         // of those: the message's expected value is not the model's
  std::vector<Explanation> would_change_passing;  // reproduce failures, but change passed checks
  bool passing_known = false;            // whether passed checks were taken into account
};

TestDiagnosis diagnose_test(const TestRecord& test);

// Every test of the run with failures.
std::vector<TestDiagnosis> diagnose_run(const RunModel& model);

// "explained by "Subtract rounds like Add": 342 of 342 failures", "no known mistake explains
// 17 failures", ...
std::vector<std::string> diagnosis_lines(const TestDiagnosis& diagnosis);

// "Subtract rounds like Add" or "A" or "B".
std::string explanation_name(const Explanation& explanation);

}  // namespace tevclient::diagnosis

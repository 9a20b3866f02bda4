// What the failures of a run have in common (the triage) and which known mistakes explain
// them (the diagnosis): worked out once, and shared by the summary and every results file.
#pragma once

#include <optional>
#include <vector>

#include "tools/analysis/diagnosis/diagnosis.h"
#include "tools/analysis/replay_confirmation.h"
#include "tools/analysis/triage.h"
#include "tools/run/run_model.h"

namespace tevclient {

struct RunAnalysis {
  // The fields of every failure that the writers show: the final attempt's, and the flakes
  // of earlier attempts; read once.
  FailureFields fields;
  std::vector<TestTriage> triage;                  // tests with failures, in order
  std::vector<diagnosis::TestDiagnosis> diagnosis;  // likewise
  // With a recorded run (TEVTEST_CAPTURE), whether the reference GPU with the named mistakes
  // gives its output.
  std::optional<ReplayConfirmation> confirmation;

  // Of a test of the run analysed (a number may be reported twice), or nullptr.
  const TestTriage* triage_of(const TestRecord& test) const;
  const diagnosis::TestDiagnosis* diagnosis_of(const TestRecord& test) const;
};

// `earlier` are failures of earlier attempts that the writers show too (flakes).
RunAnalysis analyse_run(const RunModel& model, const std::vector<const Failure*>& earlier = {});

}  // namespace tevclient

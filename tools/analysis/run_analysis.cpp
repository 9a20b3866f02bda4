/*
 * Reads the fields of the failures once, then runs triage and diagnosis on them and finds their
 * entries again by test. The fields must be read first, as both steps take them as input;
 * `confirmation` is left empty here.
 */
#include "tools/analysis/run_analysis.h"

#include <algorithm>

namespace tevclient {

const TestTriage* RunAnalysis::triage_of(const TestRecord& test) const {
  // Entries are matched by the record's address, so `test` must be the model's own object: a copy
  // finds nothing, even with the same number.
  const auto found =
      std::find_if(triage.begin(), triage.end(),
                   [&test](const TestTriage& entry) { return entry.record == &test; });
  return found == triage.end() ? nullptr : &*found;
}

const diagnosis::TestDiagnosis* RunAnalysis::diagnosis_of(const TestRecord& test) const {
  const auto found = std::find_if(
      diagnosis.begin(), diagnosis.end(),
      [&test](const diagnosis::TestDiagnosis& entry) { return entry.record == &test; });
  return found == diagnosis.end() ? nullptr : &*found;
}

RunAnalysis analyse_run(const RunModel& model, const std::vector<const Failure*>& earlier) {
  RunAnalysis analysis;
  for (const TestRecord& test : model.tests()) analysis.fields.read_test(test);
  for (const Failure* failure : earlier) analysis.fields.read_failure(*failure);
  analysis.triage = triage_run(model, analysis.fields);
  analysis.diagnosis = diagnosis::diagnose_run(model, analysis.fields);
  return analysis;
}

}  // namespace tevclient

// A run's report as the client finishes it: its checks sorted (against the expectations
// given) and its failures analysed, before anything reads it.
#pragma once

#include <vector>

#include "tools/analysis/run_analysis.h"
#include "tools/decide/classification.h"
#include "tools/run/run_report.h"

namespace tevclient {

struct FinishedReport {
  explicit FinishedReport(const RunModel& model, const Expectations* expectations = nullptr)
      : FinishedReport(std::vector<const RunModel*>{&model}, expectations) {}
  // The last of `attempts` is the run itself.
  FinishedReport(const std::vector<const RunModel*>& attempts, const Expectations* expectations)
      : classification(classify(attempts, expectations, nullptr)),
        analysis(analyse_run(*attempts.back(), earlier_flakes(classification))),
        report(*attempts.back(), classification, analysis) {}
  FinishedReport(const FinishedReport&) = delete;
  FinishedReport& operator=(const FinishedReport&) = delete;

  static std::vector<const Failure*> earlier_flakes(const Classification& sorted) {
    std::vector<const Failure*> failures;
    for (const ClassifiedFailure& entry : sorted.earlier_flakes) failures.push_back(entry.failure);
    return failures;
  }

  const Classification classification;
  const RunAnalysis analysis;
  RunReport report;
};

}  // namespace tevclient

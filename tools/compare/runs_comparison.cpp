/*
 * Reads the results files, compares neighbouring runs and sums up the outcome. Loading finishes
 * before the first comparison, and the totals, exit status and result line are worked out from the
 * stored steps at every call, so they cannot drift apart. Only regressions decide the exit status.
 */
#include "tools/compare/runs_comparison.h"

#include <fmt/format.h>

#include "tools/decide/baseline_reader.h"
#include "tools/run/printable_text.h"
#include "tools/run/progress.h"

namespace tevclient {

StepCounts RunsComparison::counts(std::size_t step) const {
  const BaselineComparison& lists = steps.at(step);
  // Braces refuse an implicit narrowing from size_t, hence the cast. The values below are matched
  // by position to the fields of StepCounts, so the two orders must stay the same.
  const auto size = [](const auto& list) { return static_cast<long long>(list.size()); };
  return {size(lists.new_failures), size(lists.fixed), size(lists.still_failing),
          size(lists.not_reached), size(lists.diagnosis_changes)};
}

long long RunsComparison::regressions() const {
  long long total = 0;
  // Adds up steps, not distinct checks: one that passes, fails, passes and fails again over four
  // runs counts as 2.
  for (std::size_t step = 0; step < steps.size(); ++step) total += counts(step).regressed;
  return total;
}

ExitStatus RunsComparison::exit_status() const {
  return regressions() > 0 ? ExitStatus::ChecksFailed : ExitStatus::Passed;
}

std::string RunsComparison::outcome() const {
  if (regressions() == 0) {
    StepCounts all;
    for (std::size_t step = 0; step < steps.size(); ++step) {
      const StepCounts counted = counts(step);
      all.fixed += counted.fixed;
      all.still_failing += counted.still_failing;
      all.not_reached += counted.not_reached;
    }
    return fmt::format("no regressions: {} fixed, {} still failing, {} not reached", all.fixed,
                       all.still_failing, all.not_reached);
  }
  std::string where;
  // Steps without regressions are skipped: 2, 0 and 3 give "5 regressions: 2 in run 2 against run
  // 1, 3 in run 4 against run 3".
  for (std::size_t step = 0; step < steps.size(); ++step) {
    const long long regressed = counts(step).regressed;
    if (regressed == 0) continue;
    where += fmt::format("{}{} in run {} against run {}", where.empty() ? "" : ", ", regressed,
                         step + 2, step + 1);
  }
  return fmt::format("{}: {}", counted(regressions(), "regression"), where);
}

std::string run_name(const RunsComparison& comparison, std::size_t run) {
  return fmt::format("run {} ({})", run + 1, printable_text(comparison.runs.at(run).path, 300));
}

std::optional<RunsComparison> compare_files(const std::vector<std::string>& paths,
                                            std::string& error) {
  RunsComparison comparison;
  for (const std::string& path : paths) {
    auto run = read_json_baseline(path, error);
    if (!run) return std::nullopt;
    comparison.runs.push_back({path, std::move(*run)});
  }
  // Starting at 1 gives one step fewer than runs, and none for a single path or an empty list.
  for (std::size_t i = 1; i < comparison.runs.size(); ++i) {
    comparison.steps.push_back(compare_runs(compared_run(comparison.runs[i - 1].run),
                                            compared_run(comparison.runs[i].run)));
  }
  return comparison;
}

}  // namespace tevclient

// Two or more runs, read back from their results files, each compared with the one before it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/decide/baseline.h"
#include "tools/run/exit_status.h"

namespace tevclient {

struct ComparedFile {
  std::string path;
  Baseline run;
};

// What one list of a step holds over all tests.
struct StepCounts {
  long long regressed = 0, fixed = 0, still_failing = 0, not_reached = 0, diagnosis_changed = 0;
};

struct RunsComparison {
  std::vector<ComparedFile> runs;          // in the order given
  std::vector<BaselineComparison> steps;   // steps[i]: runs[i + 1] against runs[i]

  StepCounts counts(std::size_t step) const;
  long long regressions() const;
  // 0 without regressions, 1 with them.
  ExitStatus exit_status() const;
  // "no regressions: 48060 fixed, ..." or "48060 regressions: 48060 in run 2 against run 1".
  std::string outcome() const;
};

// "run 2 (konst.json)".
std::string run_name(const RunsComparison& comparison, std::size_t run);

// Reads every file, one at a time, and compares them; nothing after setting `error` to what is
// wrong with the first file that cannot be read ("konst.json is not valid JSON").
std::optional<RunsComparison> compare_files(const std::vector<std::string>& paths,
                                            std::string& error);

}  // namespace tevclient

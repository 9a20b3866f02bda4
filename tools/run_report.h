// Everything known about a finished run: what the program reported and how the run ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/exit_status.h"
#include "tools/run_model.h"

namespace tevclient {

struct BaselineComparison;

struct ProgramReport {
  std::string command;
  std::string status;  // "exited with status 0", ...
  std::optional<int> exit_code;
  std::optional<int> signal;
  bool stopped_by_client = false;
  bool failed = false;
  std::vector<std::string> output;  // its standard output and error, line by line
};

struct RunReport {
  explicit RunReport(const RunModel& run) : model(run) {}

  const RunModel& model;
  std::string address;
  std::chrono::system_clock::time_point started;
  double duration_seconds = 0;
  ExitStatus exit_status = ExitStatus::Passed;
  std::string outcome;  // one line, e.g. "passed" or "incomplete: ..."
  std::optional<ProgramReport> program;
  const BaselineComparison* baseline = nullptr;
  std::string baseline_file;
};

// "2024-05-01T12:34:56.789Z"
std::string iso8601_utc(std::chrono::system_clock::time_point time, bool with_zone = true);

}  // namespace tevclient

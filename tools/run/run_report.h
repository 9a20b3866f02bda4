// Everything known about a finished run: what the program reported and how the run ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/run/exit_status.h"
#include "tools/run/run_model.h"

namespace tevclient {

struct BaselineComparison;
struct Classification;
struct RunAnalysis;

struct ProgramReport {
  std::string command;
  std::string status;  // "exited with status 0", ...
  std::optional<int> exit_code;
  std::optional<int> signal;
  bool stopped_by_client = false;
  bool failed = false;
  std::vector<std::string> output;  // its standard output and error, line by line
};

// One attempt of a run with --retries; the last attempt is the run itself.
struct AttemptReport {
  const RunModel* model = nullptr;
  std::string address;
  bool connected = false;
  std::chrono::system_clock::time_point started;
  double duration_seconds = 0;
  ExitStatus exit_status = ExitStatus::Passed;
  std::string outcome;
  std::optional<ProgramReport> program;
};

// The report is finished before anything reads it: every writer takes its classification and
// analysis as they are and judges nothing again.
struct RunReport {
  RunReport(const RunModel& run, const Classification& sorted, const RunAnalysis& analysed)
      : model(run), classification(sorted), analysis(analysed) {}

  const RunModel& model;  // the final attempt
  // How every check of the run counts, over all attempts.
  const Classification& classification;
  // The triage and diagnosis of the final attempt.
  const RunAnalysis& analysis;
  std::string address;
  bool connected = true;  // a program answered at the address
  std::chrono::system_clock::time_point started;
  double duration_seconds = 0;
  ExitStatus exit_status = ExitStatus::Passed;
  std::string outcome;  // one line, e.g. "passed" or "incomplete: ..."
  bool interrupted = false;  // by Ctrl-C or SIGTERM
  std::optional<ProgramReport> program;
  const BaselineComparison* baseline = nullptr;
  std::string baseline_file;
  // Entries listed per test in the log's lists (the comparison's); nothing: all.
  std::optional<long long> listed_per_test = 20;
  std::string expectations_file;
  std::size_t expectation_entries = 0;
  std::vector<AttemptReport> attempts;  // every attempt, in order; empty for a single one
  // What the client printed, as plain lines (no status line, colour or escape code), the
  // end summary included; empty when nobody kept it.
  std::string log;
  // The results files given that hold every failure, in the order they are written, for the
  // texts that show only the first.
  std::vector<std::string> files_with_every_failure;
};

// "2024-05-01T12:34:56.789Z" (UTC, the zone written as Z), or without the zone.

std::string iso8601_utc(std::chrono::system_clock::time_point time, bool with_zone = true);

}  // namespace tevclient

// The text that ends a run: the one-line outcome and the per-test summary.
#pragma once

#include <ostream>
#include <string>

#include "tools/run_model.h"
#include "tools/run_report.h"

namespace tevclient {

// Where the stream stood, e.g. "last test seen: 1 (in progress, 2 failures so far), last
// progress: ef00 (61184 of 61440)".
std::string stream_position(const RunModel& model);

// Why a run that ended without its closing line is incomplete, without the position.
std::string incomplete_reason(const RunModel& model);

// "at least 2303 subtests (progress 100: 256 of 61440 random iterations)" for a test cut short.
std::string reached_text(const TestRecord& test);

// Per test its number, subtests, failures and verdict; the triage of the failures; the run
// time, the attempts, the program's exit status, the baseline comparison, unexpected passes
// and the outcome with its exit status.
void print_end_summary(std::ostream& out, const RunReport& report, bool colour = false);

}  // namespace tevclient

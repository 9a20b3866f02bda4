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

// Per test its number, subtests, failures and verdict; the run time, the program's exit status,
// the baseline comparison and the outcome with its exit status.
void print_end_summary(std::ostream& out, const RunReport& report);

}  // namespace tevclient

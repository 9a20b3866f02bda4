// The text that ends a run: the one-line outcome and the per-test summary.
#pragma once

#include <ostream>
#include <string>

#include "tools/run/run_model.h"
#include "tools/run/run_report.h"

namespace tevclient {

// Per test its number, subtests, failures and verdict; the triage of the failures; the run
// time, the attempts, the program's exit status, the baseline comparison, unexpected passes
// and the outcome with its exit status.
void print_end_summary(std::ostream& out, const RunReport& report, bool colour = false);

}  // namespace tevclient

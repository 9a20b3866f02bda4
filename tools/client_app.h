// One run of the client: connect (or start the program), follow the stream, decide, report.
#pragma once

#include <ostream>

#include "tools/client_options.h"
#include "tools/run/exit_status.h"
#include "tools/run/run_model.h"

namespace tevclient {

// What an attempt leaves for the next one to keep, so that all attempts together stay
// within one run's limits.
KeepLimits limits_left(KeepLimits limits, const RunModel& model);

// `out` gets the presentation (with --raw: the stream itself), `err` the client's problems
// and, with --raw, the end summary.
ExitStatus run_client(const ClientOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tevclient

// Whether a stream is a whole run of the program as it is built: the greeting first, the
// combiner test (test 1) with its progress lines, the konst test (test 2), the closing line
// last, and nothing else. A run that is not cannot pass, however its tests came out.
#pragma once

#include <optional>
#include <string>

#include "tools/run/run_model.h"

namespace tevclient {

// The first way in which `model` departs from a whole run, in words ("test 2 reported 64
// subtests; the konst test performs 65"), or nothing for a whole run.
std::optional<std::string> whole_run_damage(const RunModel& model);

}  // namespace tevclient

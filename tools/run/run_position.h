// Where a run stood when it ended, in words for the outcome line and the results.
#pragma once

#include <string>

#include "tools/run/run_model.h"

namespace tevclient {

// Where the stream stood, e.g. "last test seen: 1 (in progress, 2 failures so far), last
// progress: ef00 (61184 of 61440)".
std::string stream_position(const RunModel& model);

// Why a run that ended without its closing line is incomplete, without the position.
std::string incomplete_reason(const RunModel& model);

// "at least 2303 subtests (progress 100: 256 of 61440 random iterations)" for a test cut short.
std::string reached_text(const TestRecord& test);

}  // namespace tevclient

// What a test comes to once its failures are sorted, and texts of what a run did not keep,
// shared by the summary and every results file.
#pragma once

#include <string>
#include <string_view>

#include "tools/run/exit_status.h"
#include "tools/run/run_model.h"
#include "tools/run/vocabulary.h"

namespace tevclient {

struct TestOutcomes;

// `outcomes` nullptr: every failure counts.
CountedVerdict counted_verdict(const TestRecord& test, const TestOutcomes* outcomes);

// What the run counted but did not keep, e.g. "1 test beyond the limit of 1000, 3 failure lines
// and 0 stray lines", the stray lines called `stray_lines`.
std::string not_kept_text(const RunModel& model, std::string_view stray_lines);

// The tests beyond the limit in a few words: "1 FAILED, 1 failure", "2 passed, 0 failures",
// "1 FAILED, 1 INCOMPLETE, 3 failures".
std::string unkept_tests_text(const UnkeptTests& tests);

}  // namespace tevclient

// Words for outcomes, one set for the summary and every results file: what a test comes to
// once its failures are sorted, and what a run's exit status is called on its badge.
#pragma once

#include <string>
#include <string_view>

#include "tools/run/exit_status.h"
#include "tools/run/run_model.h"

namespace tevclient {

struct TestOutcomes;

enum class CountedVerdict {
  Passed,
  Failed,            // an unexpected failure or an unexpected pass counts against it
  FailedAsExpected,  // it failed, and every failure is an expected one or a flake
  Incomplete,        // its summary line never arrived
};

// `outcomes` nullptr: every failure counts.
CountedVerdict counted_verdict(const TestRecord& test, const TestOutcomes* outcomes);
// "passed", "failed", "failed as expected", "incomplete".
std::string_view counted_verdict_name(CountedVerdict verdict);

// What the run counted but did not keep, e.g. "1 test beyond the limit of 1000, 3 failure lines
// and 0 stray lines", the stray lines called `stray_lines`.
std::string not_kept_text(const RunModel& model, std::string_view stray_lines);

// The tests beyond the limit in a few words: "1 FAILED, 1 failure", "2 passed, 0 failures",
// "1 FAILED, 1 INCOMPLETE, 3 failures".
std::string unkept_tests_text(const UnkeptTests& tests);

// What a run's end is called in one or two words: "PASSED", "FAILED", "INCOMPLETE",
// "INTERRUPTED", "TIMED OUT", "NOT CONNECTED", "PROGRAM FAILED", "FILE ERROR".
std::string_view exit_status_word(ExitStatus status, bool interrupted);

}  // namespace tevclient

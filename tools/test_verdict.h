// Words for outcomes, one set for the summary and every results file: what a test comes to
// once its failures are sorted, and what a run's exit status is called on its badge.
#pragma once

#include <string_view>

#include "tools/exit_status.h"
#include "tools/run_model.h"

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

// What a run's end is called in one or two words: "PASSED", "FAILED", "INCOMPLETE",
// "INTERRUPTED", "TIMED OUT", "NOT CONNECTED", "PROGRAM FAILED", "FILE ERROR".
std::string_view exit_status_word(ExitStatus status, bool interrupted);

}  // namespace tevclient

/*
 * Puts into words where a run stood, reading a RunModel or a single TestRecord and changing
 * neither. stream_position names the latest test and appends the last progress value, while
 * incomplete_reason returns the first thing found missing from the stream. reached_text works from
 * one test alone, so it needs no model.
 */
#include "tools/run/run_position.h"

#include <fmt/format.h>

#include "tools/run/progress.h"

namespace tevclient {

std::string stream_position(const RunModel& model) {
  if (model.lines_received() == 0) return "no whole line was received";
  std::string position;
  // The order decides which test is named: an open test comes before closed ones, and a closed
  // test beyond the limit before the last kept one, which would otherwise be named in its place.
  if (const TestRecord* open = model.open_test()) {
    position = fmt::format("last test seen: {} (in progress, {} so far)", open->number,
                           counted(open->failure_lines(), "failure"));
  } else if (model.unkept_tests().open) {
    position = fmt::format("last test seen: {} (in progress, beyond the limit of {} tests, {} so far)",
                           model.current_test_number(), model.test_limit(),
                           counted(model.unkept_tests().open_failure_lines, "failure"));
  } else if (model.unkept_tests().closed > 0) {
    position = fmt::format("last test seen: {} (closed, beyond the limit of {} tests)",
                           model.unkept_tests().last_number, model.test_limit());
  } else if (!model.tests().empty()) {
    position = fmt::format("last test seen: {} (closed)", model.tests().back().number);
  } else {
    position = model.greeting_seen() ? "no test had begun" : "no report line arrived";
  }
  // The value is printed twice, in hex and in decimal: 512 reads "200 (512 of ...)".
  if (const auto progress = model.last_progress()) {
    position += fmt::format(", last progress: {:x} ({} of {}) in test {}", *progress, *progress,
                            random_phase_iterations, model.progress_test());
  } else {
    position += ", no progress line";
  }
  return position;
}

// The final return does not check that a test is open, so call this only for a run already known
// to be incomplete.
std::string incomplete_reason(const RunModel& model) {
  if (!model.closing_seen()) return "the stream ended before \"Shutting down...\"";
  if (!model.greeting_seen()) return "the program never greeted (no \"Hello world!\")";
  if (model.tests().empty() && model.unkept_tests().closed == 0) {
    return "the program said goodbye without reporting any test";
  }
  return fmt::format("test {} never closed", model.current_test_number());
}

std::string reached_text(const TestRecord& test) {
  std::string text = test.reached() > 0 ? fmt::format("at least {}", counted(test.reached(), "subtest"))
                                        : std::string("no subtest known");
  // Tests for presence, not for a nonzero value: progress 0 is still shown.
  if (test.last_progress) {
    text += fmt::format(" (progress {:x}: {} of {} random iterations)", *test.last_progress,
                        *test.last_progress, random_phase_iterations);
  }
  return text;
}

}  // namespace tevclient

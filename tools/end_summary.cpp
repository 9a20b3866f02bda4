/*
 * Puts the final state of a run into words: how far the stream came, why it is incomplete, and the
 * closing summary. The first two functions return phrases for the caller to use, while
 * print_end_summary writes its block straight to the stream. None of them changes the model.
 */
#include "tools/end_summary.h"

#include <fmt/format.h>

#include "tools/baseline.h"
#include "tools/progress.h"

namespace tevclient {

std::string stream_position(const RunModel& model) {
  if (model.lines_received() == 0) return "nothing was received";
  std::string position;
  // An open test is preferred to the last one in tests(), because it is where the stream stopped.
  if (const TestRecord* open = model.open_test()) {
    position = fmt::format("last test seen: {} (in progress, {} so far)", open->number,
                           counted(static_cast<long long>(open->failures.size()), "failure"));
  } else if (!model.tests().empty()) {
    position = fmt::format("last test seen: {} (closed)", model.tests().back().number);
  } else {
    position = model.greeting_seen() ? "no test had begun" : "no report line arrived";
  }
  if (const auto progress = model.last_progress()) {
    position += fmt::format(", last progress: {:x} ({} of {}) in test {}", *progress, *progress,
                            random_phase_iterations, model.progress_test());
  } else {
    position += ", no progress line";
  }
  return position;
}

// Tests the causes in order: a missing closing line explains the rest, so open tests are named
// only when the program did say goodbye.
std::string incomplete_reason(const RunModel& model) {
  if (!model.closing_seen()) return "the stream ended before \"Shutting down...\"";
  if (model.tests().empty()) return "the program said goodbye without reporting any test";
  return fmt::format("test {} never closed", model.open_test() ? model.open_test()->number : 0);
}

void print_end_summary(std::ostream& out, const RunReport& report) {
  const RunModel& model = report.model;
  out << "Summary:\n";
  if (model.tests().empty()) out << "  no test reported\n";
  for (const TestRecord& test : model.tests()) {
    // The reported count and the failures kept can differ, so the larger is shown: 5 reported with
    // 3 kept gives 5, and 0 reported with 2 kept gives 2.
    const long long failures =
        std::max(test.reported_failures, static_cast<long long>(test.failures.size()));
    // The counts of an unclosed test may still have grown, hence "or more" and "so far".
    if (!test.closed) {
      out << fmt::format("  Test {}: INCOMPLETE, {} or more, {} so far\n", test.number,
                         counted(test.subtests, "subtest"), counted(failures, "failure"));
      continue;
    }
    out << fmt::format("  Test {}: {}, {}, {}\n", test.number,
                       test.verdict() == Verdict::Failed ? "FAILED" : "passed",
                       counted(test.subtests, "subtest"), counted(failures, "failure"));
  }
  out << fmt::format("Run time {}, program at {}\n", format_duration(report.duration_seconds),
                     report.address);
  if (report.program) {
    out << fmt::format("Program {} {}{}\n", report.program->command, report.program->status,
                       report.program->stopped_by_client ? " (stopped by the client)" : "");
  }
  // Dropped lines are added to the kept ones, so the total does not depend on how many were kept.
  if (model.stray_lines().size() + model.stray_lines_dropped() > 0) {
    out << fmt::format("{} unexpected lines received\n",
                       model.stray_lines().size() + model.stray_lines_dropped());
  }
  if (report.baseline) {
    out << fmt::format("Compared with {}:\n", report.baseline_file);
    print_comparison(out, *report.baseline);
  }
  out << fmt::format("Result: {} (exit status {})\n", report.outcome, to_int(report.exit_status));
  out.flush();
}

}  // namespace tevclient

#include "tools/decide/test_verdict.h"

#include <fmt/format.h>

#include "tools/decide/classification.h"
#include "tools/run/progress.h"

namespace tevclient {

CountedVerdict counted_verdict(const TestRecord& test, const TestOutcomes* outcomes) {
  if (test.verdict() == Verdict::Incomplete) return CountedVerdict::Incomplete;
  if (!outcomes) {
    return test.verdict() == Verdict::Failed ? CountedVerdict::Failed : CountedVerdict::Passed;
  }
  if (outcomes->unexpected > 0 || outcomes->unexpected_passes > 0) return CountedVerdict::Failed;
  return test.verdict() == Verdict::Failed ? CountedVerdict::FailedAsExpected
                                           : CountedVerdict::Passed;
}

std::string_view counted_verdict_name(CountedVerdict verdict) {
  switch (verdict) {
    case CountedVerdict::Passed: return "passed";
    case CountedVerdict::Failed: return "failed";
    case CountedVerdict::FailedAsExpected: return "failed as expected";
    case CountedVerdict::Incomplete: return "incomplete";
  }
  return "?";
}

std::string not_kept_text(const RunModel& model, std::string_view stray_lines) {
  std::string tests;
  if (model.unkept_tests().count() > 0) {
    tests = fmt::format("{} beyond the limit of {}, ", counted(model.unkept_tests().count(), "test"),
                        model.test_limit());
  }
  return fmt::format("{}{} failure lines and {} {}", tests, model.failures_dropped(),
                     model.stray_lines_dropped(), stray_lines);
}

std::string unkept_tests_text(const UnkeptTests& tests) {
  std::string text;
  const long long passed = tests.closed - tests.failed;
  if (passed > 0) text = fmt::format("{} passed", passed);
  if (tests.failed > 0) text += fmt::format("{}{} FAILED", text.empty() ? "" : ", ", tests.failed);
  if (tests.open) text += fmt::format("{}1 INCOMPLETE", text.empty() ? "" : ", ");
  return text + ", " + counted(tests.failure_total(), "failure");
}

std::string_view exit_status_word(ExitStatus status, bool interrupted) {
  switch (status) {
    case ExitStatus::Passed: return "PASSED";
    case ExitStatus::ChecksFailed: return "FAILED";
    case ExitStatus::Incomplete: return interrupted ? "INTERRUPTED" : "INCOMPLETE";
    case ExitStatus::InactivityTimeout:
    case ExitStatus::OverallTimeout: return "TIMED OUT";
    case ExitStatus::ConnectFailed: return "NOT CONNECTED";
    case ExitStatus::ProgramFailed: return "PROGRAM FAILED";
    case ExitStatus::UsageError: return "FILE ERROR";
  }
  return "?";
}

}  // namespace tevclient

/*
 * Reduces a test to the one verdict that counts and words what a run did not keep. The functions
 * only read the records they are given.
 */
#include "tools/decide/test_verdict.h"

#include <fmt/format.h>

#include "tools/decide/classification.h"
#include "tools/run/progress.h"

namespace tevclient {

// Incomplete comes first, whatever the outcomes say. An unexpected pass makes a test count as
// failed even if its own verdict is not; a failed test with neither unexpected failures nor
// unexpected passes is FailedAsExpected.
CountedVerdict counted_verdict(const TestRecord& test, const TestOutcomes* outcomes) {
  if (test.verdict() == Verdict::Incomplete) return CountedVerdict::Incomplete;
  if (!outcomes) {
    return test.verdict() == Verdict::Failed ? CountedVerdict::Failed : CountedVerdict::Passed;
  }
  if (outcomes->unexpected > 0 || outcomes->unexpected_passes > 0) return CountedVerdict::Failed;
  return test.verdict() == Verdict::Failed ? CountedVerdict::FailedAsExpected
                                           : CountedVerdict::Passed;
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

// `failed` is part of `closed`: 3 closed with 1 failed gives 2 passed and 1 failed. A separator is
// written only after an earlier part.
std::string unkept_tests_text(const UnkeptTests& tests) {
  std::string text;
  const long long passed = tests.closed - tests.failed;
  if (passed > 0) text = fmt::format("{} {}", passed, words_for(CountedVerdict::Passed).log);
  if (tests.failed > 0) {
    text += fmt::format("{}{} {}", text.empty() ? "" : ", ", tests.failed,
                        words_for(CountedVerdict::Failed).log);
  }
  if (tests.open) {
    text += fmt::format("{}1 {}", text.empty() ? "" : ", ", words_for(CountedVerdict::Incomplete).log);
  }
  return text + ", " + counted(tests.failure_total(), "failure");
}

}  // namespace tevclient

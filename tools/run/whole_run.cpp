#include "tools/run/whole_run.h"

#include <fmt/format.h>

#include "tools/run/progress.h"

namespace tevclient {
namespace {

// What every test's own lines must agree on: rising subtest numbers within its count, and a
// summary that counts the failure lines and says "failed" exactly when there are some.
std::optional<std::string> test_damage(const TestRecord& test) {
  if (!test.failures_in_order) {
    return fmt::format("test {}'s failure lines do not rise in subtest number", test.number);
  }
  if (!test.consistent()) {
    return fmt::format("test {}'s summary says {} with {} failures, but {} failure lines arrived",
                       test.number, test.summary_failed ? "\"failed\"" : "\"passed\"",
                       test.reported_failures, test.failure_lines());
  }
  if (!test.failures.empty() && test.failures.front().subtest < 1) {
    return fmt::format("test {} reported a failure of subtest 0", test.number);
  }
  return std::nullopt;
}

// The combiner test: the sweep, the random phase with a progress line before every 256th
// iteration (the Home button may end it early), and the compare check.
std::optional<std::string> combiner_test_damage(const TestRecord& test) {
  if (test.progress_lines == 0) return std::string("test 1 sent no progress line");
  if (!test.progress_in_order) {
    return std::string("test 1's progress lines do not run 0, 100, 200, ... one after the other");
  }
  const long long last = *test.last_progress;
  if (last >= static_cast<long long>(random_phase_iterations)) {
    return fmt::format("test 1's progress went to {:x}, beyond the random phase", last);
  }
  // The iterations performed: at least up to the last one announced, and fewer than the
  // next announcement.
  const long long fewest = sweep_checks + last + 1 + compare_checks;
  const long long most =
      sweep_checks + std::min<long long>(last + 256, static_cast<long long>(random_phase_iterations)) + compare_checks;
  if (test.subtests < fewest || test.subtests > most) {
    return fmt::format("test 1 reported {} subtests; after progress {:x} the combiner test "
                       "performs {} to {}",
                       test.subtests, last, fewest, most);
  }
  return std::nullopt;
}

std::optional<std::string> konst_test_damage(const TestRecord& test) {
  if (test.progress_lines > 0) return std::string("test 2 sent progress lines");
  if (test.subtests != konst_test_checks) {
    return fmt::format("test 2 reported {} subtests; the konst test performs {}", test.subtests,
                       konst_test_checks);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> whole_run_damage(const RunModel& model) {
  if (!model.greeting_seen()) return std::string("the program never greeted (no \"Hello world!\")");
  if (!model.misplaced_line().empty()) return model.misplaced_line();
  if (!model.stray_lines().empty() || model.stray_lines_dropped() > 0) {
    return fmt::format("{} that the program does not send",
                       model.stray_lines().size() + model.stray_lines_dropped() == 1
                           ? std::string("a line arrived")
                           : fmt::format("{} lines arrived",
                                         model.stray_lines().size() + model.stray_lines_dropped()));
  }
  if (model.unkept_tests().count() > 0 || model.tests().size() != 2 ||
      model.tests()[0].number != 1 || model.tests()[1].number != 2) {
    // The first few numbers are enough to show what came instead.
    constexpr std::size_t numbers_named = 4;
    std::string numbers;
    for (std::size_t i = 0; i < model.tests().size() && i < numbers_named; ++i) {
      numbers += (numbers.empty() ? "" : ", ") + std::to_string(model.tests()[i].number);
    }
    if (model.tests().size() > numbers_named || model.unkept_tests().count() > 0) numbers += ", ...";
    return fmt::format("the program reports test 1 and then test 2, not {}",
                       numbers.empty() ? std::string("no test") : "test " + numbers);
  }
  for (const TestRecord& test : model.tests()) {
    if (!test.closed) return fmt::format("test {} never closed", test.number);
    if (auto damage = test_damage(test)) return damage;
  }
  if (auto damage = combiner_test_damage(model.tests()[0])) return damage;
  return konst_test_damage(model.tests()[1]);
}

}  // namespace tevclient

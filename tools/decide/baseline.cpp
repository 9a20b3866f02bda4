#include "tools/decide/baseline.h"

#include <fmt/format.h>
#include <set>
#include <utility>

#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

using Key = std::pair<int, long long>;

// The run checked subtest `subtest` of test `number`: the test closed and got that far.
bool run_checked(const RunModel& run, int number, long long subtest) {
  for (const TestRecord& test : run.tests()) {
    if (test.number == number && test.closed && subtest >= 1 && subtest <= test.subtests) {
      return true;
    }
  }
  return false;
}

void print_list(std::ostream& out, std::string_view title, const std::vector<KeyedFailure>& list,
                std::size_t limit) {
  out << fmt::format("{}: {}\n", title, list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == limit) {
      out << fmt::format("  ... and {} more\n", list.size() - limit);
      break;
    }
    const KeyedFailure& entry = list[i];
    out << fmt::format("  test {} subtest {} at {}:{}: {}\n", entry.test, entry.failure.subtest,
                       printable_text(entry.failure.file, 300), entry.failure.line,
                       printable_text(entry.failure.message));
  }
}

}  // namespace

BaselineComparison compare_with_baseline(const Baseline& baseline, const RunModel& run) {
  std::set<Key> known;
  for (const BaselineTest& test : baseline.tests) {
    for (const Failure& failure : test.failures) known.insert({test.number, failure.subtest});
  }
  BaselineComparison comparison;
  std::set<Key> failing_now;
  for (const TestRecord& test : run.tests()) {
    for (const Failure& failure : test.failures) {
      const Key key{test.number, failure.subtest};
      if (!failing_now.insert(key).second) continue;
      auto& list = known.count(key) ? comparison.still_failing : comparison.new_failures;
      list.push_back(KeyedFailure{test.number, failure});
    }
  }
  std::set<Key> listed;
  for (const BaselineTest& test : baseline.tests) {
    for (const Failure& failure : test.failures) {
      const Key key{test.number, failure.subtest};
      if (failing_now.count(key) || !listed.insert(key).second) continue;
      auto& list = run_checked(run, test.number, failure.subtest) ? comparison.fixed
                                                                  : comparison.not_reached;
      list.push_back(KeyedFailure{test.number, failure});
    }
  }
  return comparison;
}

void print_comparison(std::ostream& out, const BaselineComparison& comparison, std::size_t limit) {
  print_list(out, "New failures", comparison.new_failures, limit);
  print_list(out, "Fixed", comparison.fixed, limit);
  print_list(out, "Still failing", comparison.still_failing, limit);
  if (!comparison.not_reached.empty()) {
    print_list(out, "Not reached in this run", comparison.not_reached, limit);
  }
}

}  // namespace tevclient

// The lists of a comparison of two runs, for people: in the summary of a run with
// --baseline and in the output of compare.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/decide/baseline.h"
#include "tools/run/subtest_ranges.h"

namespace tevclient {

// How the two runs are called: "the baseline" and "this run", or "run 1" and "run 2".
struct ComparedNames {
  std::string earlier;
  std::string later;
};

// A list's entries of one test, and their subtests as ranges.
struct TestEntries {
  int test = 0;
  std::vector<const KeyedFailure*> entries;
  SubtestRanges subtests;
};
// The list's entries by test, the tests in the order of their first entry.
std::vector<TestEntries> by_test(const std::vector<KeyedFailure>& list);
// A list's entries by test, found by the test's number.
class EntriesByTest {
 public:
  explicit EntriesByTest(const std::vector<KeyedFailure>& list);
  const std::vector<TestEntries>& tests() const { return tests_; }
  const TestEntries* of(int test) const;  // nullptr when the list has none of it

 private:
  std::vector<TestEntries> tests_;
  std::unordered_map<int, std::size_t> index_;
};

// Each list with its count, per test the subtests it holds, and at most `shown` of their
// failure lines per test (nothing: all); then the tests whose diagnosis changed.
void print_comparison(std::ostream& out, const BaselineComparison& comparison,
                      std::optional<long long> shown, const ComparedNames& names);

}  // namespace tevclient

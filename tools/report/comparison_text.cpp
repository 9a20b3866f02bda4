/*
 * Writes the comparison of two runs as log text, one titled list per kind of change followed by
 * the changed diagnoses. Within a list, by_test groups the failures by test number, and each group
 * prints its subtest ranges and then single failures up to the caller's limit. Groups hold
 * pointers into the list they were built from, so that list must outlive them and stay unmodified.
 */
#include "tools/report/comparison_text.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

#include "tools/run/printable_text.h"
#include "tools/run/progress.h"

namespace tevclient {
namespace {

// Subtest lists in the log are cut here; the results files hold them whole.
constexpr std::size_t longest_subtest_list = 480;

std::string cut_list(const SubtestRanges& ranges) {
  std::string text = subtest_list_text(ranges);
  if (text.size() <= longest_subtest_list) return text;
  // Cuts at the last comma within the limit so that no number or range is split: with that comma
  // at position 476, the first 476 characters stay and ",..." follows.
  const std::size_t comma = text.rfind(',', longest_subtest_list);
  return text.substr(0, comma == std::string::npos ? longest_subtest_list : comma) + ",...";
}

void print_list(std::ostream& out, std::string_view title, const std::vector<KeyedFailure>& list,
                std::optional<long long> shown) {
  out << fmt::format("{}: {}\n", title, list.size());
  for (const TestEntries& test : by_test(list)) {
    out << fmt::format("  Test {}: {}: {}\n", test.test,
                       counted(count_of(test.subtests), "subtest"), cut_list(test.subtests));
    const std::size_t count = test.entries.size();
    // No limit prints all entries. With 12 failures and a limit of 5, five are printed and "...
    // and 7 more" follows; a limit of 0 leaves just the line of subtest ranges.
    const std::size_t printed = shown ? std::min<std::size_t>(count, *shown) : count;
    for (std::size_t i = 0; i < printed; ++i) {
      const Failure& failure = test.entries[i]->failure;
      out << fmt::format("    subtest {} at {}:{}: {}\n", failure.subtest,
                         printable_text(failure.file, 300), failure.line,
                         printable_text(failure.message));
    }
    if (printed > 0 && printed < count) {
      out << fmt::format("    ... and {} more\n", count - printed);
    }
  }
}

std::vector<KeyedFailure> of_run(const std::vector<KeyedFailure>& list, bool later) {
  std::vector<KeyedFailure> part;
  std::copy_if(list.begin(), list.end(), std::back_inserter(part),
               [later](const KeyedFailure& entry) { return entry.of_later_run == later; });
  return part;
}

void print_diagnosis(std::ostream& out, const DiagnosisChange& change, const ComparedNames& names) {
  out << fmt::format("Diagnosis of test {} changed:\n", change.test);
  // The pairs hold pointers, so neither the names nor the diagnosis lines are copied.
  for (const auto& [name, lines] : {std::pair{&names.earlier, &change.before},
                                    std::pair{&names.later, &change.after}}) {
    if (lines->empty()) out << fmt::format("  {}: none\n", *name);
    for (const std::string& line : *lines) {
      out << fmt::format("  {}: {}\n", *name, printable_text(line));
    }
  }
}

}  // namespace

// Groups appear in the order in which their tests first occur in `list`, and entries keep their
// order within a group.
std::vector<TestEntries> by_test(const std::vector<KeyedFailure>& list) {
  std::vector<TestEntries> tests;
  std::unordered_map<int, std::size_t> index;
  for (const KeyedFailure& entry : list) {
    // The map stores positions rather than pointers, because push_back may move the groups. For
    // tests 4, 9, 4 it records 4 at 0 and 9 at 1, and the third entry finds position 0 again.
    const auto [at, added] = index.try_emplace(entry.test, tests.size());
    if (added) tests.push_back({entry.test, {}, {}});
    TestEntries& test = tests[at->second];
    test.entries.push_back(&entry);
    test.subtests.push_back({entry.failure.subtest, entry.failure.subtest});
  }
  // Each failure went in as a range of one subtest, such as 7 to 7; joining them waits until the
  // group is complete.
  for (TestEntries& test : tests) test.subtests = merged(std::move(test.subtests));
  return tests;
}

// Keeps pointers into `list`, so a temporary must not be passed if the entries are used later.
EntriesByTest::EntriesByTest(const std::vector<KeyedFailure>& list) : tests_(by_test(list)) {
  for (std::size_t i = 0; i < tests_.size(); ++i) index_.emplace(tests_[i].test, i);
}

// Returns null for a test without entries; otherwise the pointer is valid only as long as this
// object.
const TestEntries* EntriesByTest::of(int test) const {
  const auto found = index_.find(test);
  return found == index_.end() ? nullptr : &tests_[found->second];
}

void print_comparison(std::ostream& out, const BaselineComparison& comparison,
                      std::optional<long long> shown, const ComparedNames& names) {
  print_list(out, "Regressed", comparison.new_failures, shown);
  print_list(out, "Fixed", comparison.fixed, shown);
  print_list(out, "Still failing", comparison.still_failing, shown);
  // Splits the unreached failures by the run they failed in: first those of the earlier run that
  // the later one did not reach, then the reverse. An empty half prints nothing, while the three
  // lists above print their title even with a count of 0.
  for (const bool later : {false, true}) {
    const auto part = of_run(comparison.not_reached, later);
    if (part.empty()) continue;
    print_list(out,
               fmt::format("Not reached in {} (failed in {})", later ? names.earlier : names.later,
                           later ? names.later : names.earlier),
               part, shown);
  }
  for (const DiagnosisChange& change : comparison.diagnosis_changes) {
    print_diagnosis(out, change, names);
  }
}

}  // namespace tevclient

/*
 * Turns a finished comparison of several runs into one JSON document and writes it to a file. The
 * runs are summed up first, each on its own; then the lists of each step are regrouped by test
 * number, so that a test becomes one entry with its regressed, fixed and other checks side by
 * side. The order of those entries comes from step_tests, which the JUnit writer calls too, so
 * both outputs list the same tests in the same order.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "tools/compare/compare_files.h"
#include "tools/report/client_version.h"
#include "tools/report/comparison_text.h"
#include "tools/report/output_files.h"

namespace tevclient {
namespace {

using Json = nlohmann::json;

constexpr int comparison_format_version = 1;

Json run_to_json(const ComparedFile& file) {
  Json tests = Json::array();
  for (const BaselineTest& test : file.run.tests) {
    Json kinds = Json::object();
    // A kind that the file lists twice keeps its last count, as the assignment overwrites the
    // earlier one.
    for (const auto& [kind, count] : test.check_kinds) kinds[kind] = count;
    // The number of failures counts every entry the file holds, while the lists of a step hold a
    // check once. Two failures of subtest 5 count as 2 here but as one regression in the step.
    tests.push_back({{"number", test.number},
                     {"verdict", test.verdict},
                     {"failures", test.failures.size()},
                     {"failures_by_check", kinds},
                     {"diagnosis", test.diagnosis}});
  }
  return {{"file", file.path},
          {"gpu", file.run.gpu},
          {"outcome", file.run.outcome},
          {"exit_status", file.run.exit_status ? Json(*file.run.exit_status) : Json(nullptr)},
          {"tests", tests}};
}

// {count, subtests} of the list's entries of `test`.
Json list_of_test(const EntriesByTest& list, int test) {
  if (const TestEntries* entries = list.of(test)) {
    return {{"count", entries->entries.size()}, {"subtests", subtest_list_text(entries->subtests)}};
  }
  return {{"count", 0}, {"subtests", ""}};
}

std::vector<KeyedFailure> not_reached_of(const BaselineComparison& lists, bool later) {
  std::vector<KeyedFailure> part;
  std::copy_if(lists.not_reached.begin(), lists.not_reached.end(), std::back_inserter(part),
               [later](const KeyedFailure& entry) { return entry.of_later_run == later; });
  return part;
}

Json step_to_json(const RunsComparison& comparison, std::size_t step) {
  const BaselineComparison& lists = comparison.steps[step];
  // The flag tells whose failure an entry is. With false the earlier run failed and the later one
  // did not get that far ("not_reached"); with true it is the other way round
  // ("not_reached_before").
  const EntriesByTest regressed(lists.new_failures), fixed(lists.fixed),
      still(lists.still_failing), unreached_later(not_reached_of(lists, false)),
      unreached_earlier(not_reached_of(lists, true));
  std::unordered_map<int, const DiagnosisChange*> changes;
  for (const DiagnosisChange& change : lists.diagnosis_changes) changes.emplace(change.test, &change);
  Json tests = Json::array();
  for (const int test : step_tests(comparison, step)) {
    // Stays null for a test whose diagnosis is the same in both runs.
    Json diagnosis = nullptr;
    if (const auto found = changes.find(test); found != changes.end()) {
      diagnosis = {{"before", found->second->before}, {"after", found->second->after}};
    }
    tests.push_back({{"number", test},
                     {"regressed", list_of_test(regressed, test)},
                     {"fixed", list_of_test(fixed, test)},
                     {"still_failing", list_of_test(still, test)},
                     {"not_reached", list_of_test(unreached_later, test)},
                     {"not_reached_before", list_of_test(unreached_earlier, test)},
                     {"diagnosis_changed", diagnosis}});
  }
  // The step's not_reached count takes both directions together: 3 checks under "not_reached" and
  // 2 under "not_reached_before" give 5.
  const StepCounts counts = comparison.counts(step);
  // Steps count from 0 but runs are numbered from 1, so step 0 has run 1 as the earlier and run 2
  // as the later.
  return {{"earlier", step + 1},
          {"later", step + 2},
          {"counts",
           {{"regressed", counts.regressed},
            {"fixed", counts.fixed},
            {"still_failing", counts.still_failing},
            {"not_reached", counts.not_reached},
            {"diagnosis_changed", counts.diagnosis_changed}}},
          {"tests", tests}};
}

}  // namespace

std::vector<int> step_tests(const RunsComparison& comparison, std::size_t step) {
  std::vector<int> tests;
  std::unordered_set<int> seen;
  const auto add = [&tests, &seen](int number) {
    if (seen.insert(number).second) tests.push_back(number);
  };
  // The later run's tests come first, in its own order, then those only the earlier run has: 3, 1
  // against an earlier 1, 2 gives 3, 1, 2. The step must be below steps.size(), as the runs are
  // indexed unchecked.
  for (const std::size_t run : {step + 1, step}) {
    for (const BaselineTest& test : comparison.runs[run].run.tests) add(test.number);
  }
  return tests;
}

Json comparison_to_json(const RunsComparison& comparison) {
  Json runs = Json::array();
  for (const ComparedFile& file : comparison.runs) runs.push_back(run_to_json(file));
  Json steps = Json::array();
  for (std::size_t step = 0; step < comparison.steps.size(); ++step) {
    steps.push_back(step_to_json(comparison, step));
  }
  return {{"format", "tevtest-client comparison"},
          {"format_version", comparison_format_version},
          {"client_version", client_version},
          {"exit_status", to_int(comparison.exit_status())},
          {"outcome", comparison.outcome()},
          {"regressions", comparison.regressions()},
          {"runs", runs},
          {"steps", steps}};
}

bool write_compare_json(const std::string& path, const RunsComparison& comparison,
                        std::string& error) {
  // Paths and diagnosis lines may hold bytes that are not UTF-8. The default error handler of dump
  // would throw on them; this one writes a replacement character instead.
  const std::string text =
      comparison_to_json(comparison).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return write_file_whole(path, text, error);
}

}  // namespace tevclient

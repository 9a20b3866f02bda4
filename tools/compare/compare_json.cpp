#include <algorithm>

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
    for (const auto& [kind, count] : test.check_kinds) kinds[kind] = count;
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
Json list_of_test(const std::vector<KeyedFailure>& list, int test) {
  for (const TestEntries& entries : by_test(list)) {
    if (entries.test == test) {
      return {{"count", entries.entries.size()}, {"subtests", subtest_list_text(entries.subtests)}};
    }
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
  const auto earlier_unreached = not_reached_of(lists, true);
  const auto later_unreached = not_reached_of(lists, false);
  Json tests = Json::array();
  for (const int test : step_tests(comparison, step)) {
    Json diagnosis = nullptr;
    for (const DiagnosisChange& change : lists.diagnosis_changes) {
      if (change.test == test) diagnosis = {{"before", change.before}, {"after", change.after}};
    }
    tests.push_back({{"number", test},
                     {"regressed", list_of_test(lists.new_failures, test)},
                     {"fixed", list_of_test(lists.fixed, test)},
                     {"still_failing", list_of_test(lists.still_failing, test)},
                     {"not_reached", list_of_test(later_unreached, test)},
                     {"not_reached_before", list_of_test(earlier_unreached, test)},
                     {"diagnosis_changed", diagnosis}});
  }
  const StepCounts counts = comparison.counts(step);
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
  const auto add = [&tests](int number) {
    if (std::find(tests.begin(), tests.end(), number) == tests.end()) tests.push_back(number);
  };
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
  const std::string text =
      comparison_to_json(comparison).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return write_file_whole(path, text, error);
}

}  // namespace tevclient

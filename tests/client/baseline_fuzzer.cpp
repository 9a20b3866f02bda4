// libFuzzer entry: the input is a results file read as a baseline. A file that is read has
// only numbers within their ranges; one that is refused says where. Read while it is parsed
// (failures taken out as they come), it reads as from the whole document.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <set>
#include <sstream>
#include <utility>

#include "tools/decide/baseline_reader.h"
#include "tools/report/comparison_text.h"
#include "tools/run/run_model.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto baseline = tevclient::baseline_from_text(input, error);
  const nlohmann::json document = nlohmann::json::parse(input, nullptr, false);
  if (!document.is_discarded() && error != "nests deeper than 100 levels") {
    std::string whole_error;
    const auto whole = tevclient::baseline_from_json(document, whole_error);
    check(whole.has_value() == baseline.has_value() && whole_error == error);
    if (whole) {
      check(whole->tests.size() == baseline->tests.size());
      for (std::size_t i = 0; i < whole->tests.size(); ++i) {
        check(whole->tests[i].failures.size() == baseline->tests[i].failures.size());
      }
    }
  }
  if (!baseline) {
    check(!error.empty());
    return 0;
  }
  for (const tevclient::BaselineTest& test : baseline->tests) {
    check(test.number >= 0);
    for (const tevclient::Failure& failure : test.failures) {
      check(failure.subtest >= 0 && failure.line >= 0);
    }
  }
  // Compared with an empty run, every failure of the baseline is not reached.
  const tevclient::BaselineComparison comparison =
      tevclient::compare_with_baseline(*baseline, tevclient::RunModel{});
  check(comparison.new_failures.empty() && comparison.fixed.empty() &&
        comparison.still_failing.empty());
  // Compared with itself, every check that failed still fails, once, and nothing else changed;
  // the lists are printed whole.
  const tevclient::ComparedRun run = tevclient::compared_run(*baseline);
  const tevclient::BaselineComparison same = tevclient::compare_runs(run, run);
  std::set<std::pair<int, long long>> keys;
  for (const tevclient::BaselineTest& test : baseline->tests) {
    for (const tevclient::Failure& failure : test.failures) keys.insert({test.number, failure.subtest});
  }
  check(same.new_failures.empty() && same.fixed.empty() && same.not_reached.empty() &&
        same.diagnosis_changes.empty() && same.still_failing.size() == keys.size());
  std::ostringstream out;
  tevclient::print_comparison(out, same, std::nullopt, {"a", "b"});
  return 0;
}

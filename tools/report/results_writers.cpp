/*
 * Keeps the constant table of results formats and builds the option and file phrases shown to
 * users. Callers walk the table in row order, which is separate from each row's help position:
 * --html is the last row but has position 2, ahead of --write-expectations with 3.
 */
#include "tools/report/results_writers.h"

#include "tools/report/results_html.h"
#include "tools/report/results_json.h"
#include "tools/report/results_junit.h"
#include "tools/report/written_expectations.h"

namespace tevclient {
namespace {

constexpr ResultsWriter writers[] = {
    {"--json", "everything, for scripts and as a later --baseline", write_json_results, true, 0},
    {"--junit", "JUnit XML for CI", write_junit_results, false, 1},
    {"--write-expectations", "write this run's failures as an expectations file to start from",
     write_expectations_from_run, false, 3},
    {"--html", "one self-contained page with tables and plots", write_html_results, true, 2},
};

// "a", "a or b", "a, b or c".
std::string joined(const std::vector<std::string>& items, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? std::string(last) : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

// The span views a constant with static lifetime, so callers may keep it.
std::span<const ResultsWriter> results_writers() { return writers; }

std::string every_failure_options(std::string_view after, std::string_view last) {
  std::vector<std::string> options;
  for (const ResultsWriter& writer : writers) {
    if (writer.every_failure) options.push_back(std::string(writer.option) + std::string(after));
  }
  return joined(options, last);
}

// Nothing is filtered here: the caller passes only paths whose format has `every_failure` set.
std::string every_failure_files(const std::vector<std::string>& paths) {
  return joined(paths, " and ");
}

}  // namespace tevclient

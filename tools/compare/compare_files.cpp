/*
 * Keeps option name, path field and writer together in one table that both functions walk, so the
 * paths handed out for checking and the files written later are the same set in the same order.
 */
#include "tools/compare/compare_files.h"

namespace tevclient {
namespace {

using CompareWriter = bool (*)(const std::string&, const RunsComparison&, std::string&);

struct CompareFile {
  const char* option;
  std::optional<std::string> CompareOptions::*path;
  CompareWriter write;
};

constexpr CompareFile compare_files_table[] = {
    {"--json", &CompareOptions::json_file, write_compare_json},
    {"--junit", &CompareOptions::junit_file, write_compare_junit},
    {"--html", &CompareOptions::html_file, write_compare_html},
};

}  // namespace

std::vector<std::pair<std::string, std::string>> compare_outputs(const CompareOptions& options) {
  std::vector<std::pair<std::string, std::string>> outputs;
  for (const CompareFile& file : compare_files_table) {
    if (const auto& path = options.*file.path) outputs.push_back({file.option, *path});
  }
  return outputs;
}

std::string write_compare_files(const CompareOptions& options, const RunsComparison& comparison,
                                std::ostream& err) {
  std::string errors;
  for (const CompareFile& file : compare_files_table) {
    const auto& path = options.*file.path;
    if (!path) continue;
    std::string error;
    // A failed write does not stop the files after it; messages "a" and "b" come back as "a; b",
    // and an empty result means success.
    if (!file.write(*path, comparison, error)) {
      err << "tevtest-client: " << error << '\n';
      errors += (errors.empty() ? "" : "; ") + error;
    }
  }
  return errors;
}

}  // namespace tevclient

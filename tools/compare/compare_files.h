// The files of a comparison (--json, --junit, --html), checked before and written after it.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/compare/compare_command.h"
#include "tools/compare/runs_comparison.h"

namespace tevclient {

// {option, path} of each file asked for.
std::vector<std::pair<std::string, std::string>> compare_outputs(const CompareOptions& options);

// Writes each file asked for; what could not be written ("" when all were), each also told
// to `err`.
std::string write_compare_files(const CompareOptions& options, const RunsComparison& comparison,
                                std::ostream& err);

// The comparison as JSON (format "tevtest-client comparison", 1).
nlohmann::json comparison_to_json(const RunsComparison& comparison);

// The tests that a step has anything to say about, in the order of the later run.
std::vector<int> step_tests(const RunsComparison& comparison, std::size_t step);

bool write_compare_json(const std::string& path, const RunsComparison& comparison,
                        std::string& error);
bool write_compare_junit(const std::string& path, const RunsComparison& comparison,
                         std::string& error);
bool write_compare_html(const std::string& path, const RunsComparison& comparison,
                        std::string& error);

}  // namespace tevclient

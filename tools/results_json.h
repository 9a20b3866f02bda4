// The --json results file, and reading one back as a baseline.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tools/baseline.h"
#include "tools/run_report.h"

namespace tevclient {

nlohmann::json results_to_json(const RunReport& report);

// Writes the results to `path`; on failure returns false and sets `error`.
bool write_json_results(const std::string& path, const RunReport& report, std::string& error);

// The failures of a results file written by write_json_results.
std::optional<Baseline> baseline_from_json(const nlohmann::json& results, std::string& error);
std::optional<Baseline> read_json_baseline(const std::string& path, std::string& error);

}  // namespace tevclient

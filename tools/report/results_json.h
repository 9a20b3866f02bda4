// The --json results file (read back as a baseline by baseline_reader.h, included here).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tools/decide/baseline_reader.h"
#include "tools/run/run_report.h"

namespace tevclient {

nlohmann::json results_to_json(const RunReport& report);

// Writes the results to `path`; on failure returns false and sets `error`.
bool write_json_results(const std::string& path, const RunReport& report, std::string& error);

}  // namespace tevclient

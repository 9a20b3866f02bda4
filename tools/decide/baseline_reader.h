// Reading a results file (--json) back as a baseline (--baseline, --from-json). The file is
// checked, not trusted: each number must be an integer in its range.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tools/decide/baseline.h"

namespace tevclient {

// The "format" member of every results file.
inline constexpr std::string_view results_format_name = "tevtest-client results";

// The failures of a results file written by write_json_results; on a mistake, nullopt with
// `error` naming the field by its JSON pointer ("/tests/0/number is 1.9, not ...").
std::optional<Baseline> baseline_from_json(const nlohmann::json& results, std::string& error);
std::optional<Baseline> baseline_from_text(std::string_view text, std::string& error);
// Reads the file (see read_input_file); errors start with the path.
std::optional<Baseline> read_json_baseline(const std::string& path, std::string& error);

}  // namespace tevclient

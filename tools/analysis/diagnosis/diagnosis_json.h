// The diagnosis of a test in the --json results.
#pragma once

#include <nlohmann/json.hpp>

#include "tools/analysis/diagnosis/diagnosis.h"

namespace tevclient::diagnosis {

// {failures, lines, constant_reading: {value, failures, cleared, everywhere, suspect} or null,
//  set_aside, consistent_with_constant: {mistakes, what, failures} or null, explained: [{mistakes,
//  what, failures, partial, consistent_only}] (one entry at most), unexplained,
//  without_inputs, model_disagrees, would_change_passing: [{mistakes, failures,
//  passing_changed}], passing_known}; each entry of `mistakes` is one alternative, a list
// of the mistakes that together explain the group.
nlohmann::json diagnosis_to_json(const TestDiagnosis& diagnosis);

}  // namespace tevclient::diagnosis

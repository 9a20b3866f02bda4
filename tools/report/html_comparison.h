// The section of the results page of a run with --baseline: each list of the comparison with
// its subtests per test, and the tests whose diagnosis changed.
#pragma once

#include <string>

#include "tools/decide/baseline.h"

namespace tevclient {

std::string comparison_section(const BaselineComparison& comparison, const std::string& baseline_file);

}  // namespace tevclient

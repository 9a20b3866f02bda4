// The --junit results file: one testsuite for the run, one testcase per test.
#pragma once

#include <string>

#include "tools/run/run_report.h"

namespace pugi {
class xml_document;
}

namespace tevclient {

void results_to_junit(const RunReport& report, pugi::xml_document& document);

// Writes the results to `path`; on failure returns false and sets `error`.
bool write_junit_results(const std::string& path, const RunReport& report, std::string& error);

}  // namespace tevclient

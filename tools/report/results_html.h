// The --html results page: one self-contained file with the verdict, a summary per test, the
// triage groups, every failure in a sortable table and small SVG plots. It loads nothing from
// anywhere.
#pragma once

#include <string>

#include "tools/run/run_report.h"

namespace tevclient {

std::string results_page(const RunReport& report);

// Writes the page to `path`; on failure returns false and sets `error`.
bool write_html_results(const std::string& path, const RunReport& report, std::string& error);

}  // namespace tevclient

// The results files the client can write, one row each. The command line makes an option of
// each row and the client writes every file asked for from the finished report, so a new
// format is its writer and one row here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/run/run_report.h"

namespace tevclient {

// Writes the file at `path`; on failure returns false and sets `error`.
using WriteResults = bool (*)(const std::string& path, const RunReport& report, std::string& error);

struct ResultsWriter {
  std::string_view option;  // "--json"; it takes the file's name
  std::string_view help;
  WriteResults write;
  bool every_failure = false;  // it holds every failure, where a text that shows some points
  int help_position = 0;       // among the results files in --help
};

// In the order the files are written: the JSON file, which holds everything, first.
std::span<const ResultsWriter> results_writers();

// The options of the files that hold every failure, "--json FILE or --html FILE" with
// `after` " FILE" and `last` " or ".
std::string every_failure_options(std::string_view after, std::string_view last);

// The files given that hold every failure, "r.json and r.html", or "" when none is.
std::string every_failure_files(const std::vector<std::string>& paths);

}  // namespace tevclient

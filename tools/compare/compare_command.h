// tevtest-client compare A.json B.json [C.json ...]: the checks that changed between runs,
// from their results files, without a run.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/run/exit_status.h"

namespace tevclient {

struct CompareOptions {
  std::vector<std::string> files;  // two or more results files, earliest first
  std::optional<std::string> json_file, junit_file, html_file;
  std::optional<long long> show_failures = 20;  // failure lines per test and list; nothing: all
  bool help = false;
};

// The words after "compare"; nothing after setting `error` to what is wrong.
std::optional<CompareOptions> parse_compare_command(const std::vector<std::string>& args,
                                                    std::string& error);
std::string compare_help_text();

// Reads the files, prints the comparison, writes the files asked for: 0 without regressions,
// 1 with them, 7 for a file that cannot be read or written.
ExitStatus run_compare(const CompareOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tevclient

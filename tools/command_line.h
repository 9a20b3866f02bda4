// The client's command line: options, the help text and the checks of numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/client_options.h"
#include "tools/report/client_version.h"

namespace tevclient {

struct CommandLine {
  ClientOptions options;
  bool plain = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. On a mistake returns nothing and sets `error`
// to one line that says what is wrong and what is allowed.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args,
                                              std::string& error);

// The text of --help: plain words, at most 80 columns.
std::string help_text();

// A number of seconds from 0 to 1e8 ("2.5", "0"); nan, infinities, signs and units are refused.
std::optional<double> parse_seconds(std::string_view text);

}  // namespace tevclient

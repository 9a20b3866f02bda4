// What the client's standard output is: a terminal that takes a redrawn status line and
// colour, or a file, a pipe or a dumb terminal that gets plain lines.
#pragma once

#include <string>
#include <string_view>

namespace tevclient {

struct OutputKind {
  bool live = false;    // redraw a status line in place
  bool colour = false;  // colour pass and fail
};

// A terminal gets the status line unless --plain is given or TERM is "dumb" (no escape codes
// at all then); colour also needs NO_COLOR unset or empty.
OutputKind output_kind(bool is_terminal, bool plain, const char* term, const char* no_color);

// The columns of the terminal on `fd` now, or 80 when it does not say.
int terminal_width(int fd);

// `text` in green (passed) or red (failed) when `colour` is on.
std::string coloured(std::string_view text, bool passed, bool colour);

}  // namespace tevclient

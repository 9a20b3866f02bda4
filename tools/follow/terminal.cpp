/*
 * Decides whether escape codes may be used, measures the terminal and wraps text in colour codes.
 */
#include "tools/follow/terminal.h"

#include <sys/ioctl.h>

namespace tevclient {

OutputKind output_kind(bool is_terminal, bool plain, const char* term, const char* no_color) {
  OutputKind kind;
  // The null test must come first, because building a string_view from a null pointer is
  // undefined.
  const bool dumb = term == nullptr || std::string_view(term) == "dumb" || *term == '\0';
  if (!is_terminal || plain || dumb) return kind;
  kind.live = true;
  kind.colour = no_color == nullptr || *no_color == '\0';
  return kind;
}

int terminal_width(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string coloured(std::string_view text, bool passed, bool colour) {
  if (!colour) return std::string(text);
  return std::string(passed ? "\033[32m" : "\033[1;31m") + std::string(text) + "\033[0m";
}

}  // namespace tevclient

/*
 * Cuts the program's output into lines, makes them printable, keeps the first max_kept_lines and
 * passes each one to the callback if set; finish hands on what the splitter still holds.
 */
#include "tools/follow/program_output.h"

#include "tools/run/printable_text.h"

namespace tevclient {

void ProgramOutput::keep(std::string_view line) {
  const std::string shown = printable_text(line);
  if (lines_.size() < max_kept_lines) lines_.push_back(shown);
  if (show_) show_(shown);
}

void ProgramOutput::take(std::string_view bytes) {
  splitter_.feed(bytes, [&](const LineSplitter::Line& line) { keep(line.text); });
}

void ProgramOutput::finish() {
  if (const auto tail = splitter_.finish()) keep(tail->text);
}

}  // namespace tevclient

/*
 * Reduces the facts known at the end of a run to one exit status, and renders the statuses as a
 * help table. Names and meanings come from words_for, while the precedence lives in
 * decide_exit_status and is repeated in prose in exit_status_table, so the two must change
 * together.
 */
#include "tools/run/exit_status.h"

#include <fmt/format.h>

#include "tools/run/vocabulary.h"

namespace tevclient {

std::string_view exit_status_name(ExitStatus status) { return words_for(status).json; }

// `first`, then the words of `text`, in lines of at most `width` columns; continuation
// lines start after `indent` blanks.
std::string wrapped(std::string_view first, std::string_view text, std::size_t width,
                    std::size_t indent) {
  std::string out(first);
  std::size_t column = out.size();
  // If `first` is only blanks it serves as indentation, and the first word follows without another
  // blank.
  bool line_start = out.find_first_not_of(' ') == std::string::npos;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The 1 is the separating blank: at column 74 a word of 4 still fits a width of 79, one of 5
    // does not. A word longer than a line is never cut.
    if (!line_start && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
  }
  return out + "\n";
}

std::string exit_status_table() {
  std::string table = "Exit status:\n";
  // Relies on the statuses being consecutive, with Passed the lowest and UsageError the highest.
  for (int code = to_int(ExitStatus::Passed); code <= to_int(ExitStatus::UsageError); ++code) {
    const auto status = static_cast<ExitStatus>(code);
    const TermWords& words = words_for(status);
    table += wrapped(fmt::format("  {}  {}:", to_int(status), words.json), words.meaning, 79, 5);
  }
  table += wrapped("  ",
                   "A spawned program that ends before the connection is made gives 6; "
                   "otherwise, when several apply, the first of 5, 4, 3, 2, 6, 7, 1 is returned "
                   "(a stream that is not a whole run gives 2 only when nothing else applies).",
                   79, 2);
  return table;
}

// The order of the tests is the precedence. Failed checks on a damaged stream give ChecksFailed,
// because damage is looked at last.
ExitStatus decide_exit_status(const RunEnd& end) {
  if (end.program_not_started) return ExitStatus::ProgramFailed;
  if (end.connect_failed) return ExitStatus::ConnectFailed;
  if (end.overall_timeout) return ExitStatus::OverallTimeout;
  if (end.inactivity_timeout) return ExitStatus::InactivityTimeout;
  if (!end.stream_complete) return ExitStatus::Incomplete;
  if (end.program_failed) return ExitStatus::ProgramFailed;
  if (end.file_error) return ExitStatus::UsageError;
  if (end.checks_failed) return ExitStatus::ChecksFailed;
  if (end.stream_damaged) return ExitStatus::Incomplete;
  return ExitStatus::Passed;
}

}  // namespace tevclient

/*
 * Turns the flags that a run leaves in RunEnd into one exit status, and gives a status its name
 * and its line in the printed table. Names and table lines come from the same rows, so the two
 * cannot drift apart. The precedence between statuses lives in decide_exit_status, and the closing
 * sentence of the printed table repeats it in numbers.
 */
#include "tools/exit_status.h"

#include <fmt/format.h>

namespace tevclient {
namespace {

struct StatusText {
  ExitStatus status;
  std::string_view name;
  std::string_view meaning;
};

// The rows are printed in this order. A status without a row gets the name "unknown" and no line
// in the table.
constexpr StatusText status_texts[] = {
    {ExitStatus::Passed, "passed", "every test passed and the closing line arrived"},
    {ExitStatus::ChecksFailed, "failed checks",
     "one or more checks failed (with --baseline: failures that the baseline lacks)"},
    {ExitStatus::Incomplete, "incomplete",
     "the stream ended before the closing line, a test never closed, or the client was "
     "interrupted (Ctrl-C)"},
    {ExitStatus::InactivityTimeout, "inactivity timeout",
     "nothing arrived for --inactivity-timeout seconds"},
    {ExitStatus::OverallTimeout, "overall timeout",
     "the run took longer than --overall-timeout seconds"},
    {ExitStatus::ConnectFailed, "could not connect",
     "no connection within --connect-timeout seconds"},
    {ExitStatus::ProgramFailed, "program failed",
     "--spawn: the program did not start, exited before the connection, exited non-zero, "
     "was ended by a signal or did not exit after the run"},
    {ExitStatus::UsageError, "usage or file error",
     "bad command line, unreadable --baseline file, or a results file that could not be "
     "written"},
};

}  // namespace

std::string_view exit_status_name(ExitStatus status) {
  for (const auto& text : status_texts) {
    if (text.status == status) return text.name;
  }
  return "unknown";
}

std::string exit_status_table() {
  std::string table = "Exit status:\n";
  for (const auto& text : status_texts) {
    table += fmt::format("  {}  {}: {}\n", to_int(text.status), text.name, text.meaning);
  }
  // Written by hand, unlike the rows: change it together with the order of the tests in
  // decide_exit_status or the numbers of ExitStatus.
  table +=
      "  A spawned program that ends before the connection is made gives 6; otherwise, when\n"
      "  several apply, the first of 5, 4, 3, 2, 6, 7, 1 is returned.\n";
  return table;
}

// The order of the tests is the precedence: the first that applies decides. A run with both
// overall_timeout and program_failed set returns OverallTimeout.
ExitStatus decide_exit_status(const RunEnd& end) {
  if (end.program_not_started) return ExitStatus::ProgramFailed;
  if (end.connect_failed) return ExitStatus::ConnectFailed;
  if (end.overall_timeout) return ExitStatus::OverallTimeout;
  if (end.inactivity_timeout) return ExitStatus::InactivityTimeout;
  if (!end.stream_complete) return ExitStatus::Incomplete;
  if (end.program_failed) return ExitStatus::ProgramFailed;
  if (end.file_error) return ExitStatus::UsageError;
  if (end.checks_failed) return ExitStatus::ChecksFailed;
  return ExitStatus::Passed;
}

}  // namespace tevclient

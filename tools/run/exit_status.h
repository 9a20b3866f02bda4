// The client's exit statuses and how the end of a run maps onto them.
#pragma once

#include <string>
#include <string_view>

namespace tevclient {

enum class ExitStatus : int {
  Passed = 0,             // every test passed and the closing line arrived
  ChecksFailed = 1,       // failed checks (with --baseline: failures the baseline lacks)
  Incomplete = 2,         // the stream ended before the run was complete
  InactivityTimeout = 3,  // nothing arrived for --inactivity-timeout seconds
  OverallTimeout = 4,     // the run took longer than --overall-timeout seconds
  ConnectFailed = 5,      // no connection within --connect-timeout seconds
  ProgramFailed = 6,  // --spawn: the program could not start, exited early, non-zero or by a signal
  UsageError = 7,     // bad command line, or a baseline/results file could not be read/written
};

inline int to_int(ExitStatus status) { return static_cast<int>(status); }

// One short line per status, e.g. "incomplete".
std::string_view exit_status_name(ExitStatus status);

// `first`, then the words of `text`, in lines of at most `width` columns; continuation
// lines start after `indent` blanks.
std::string wrapped(std::string_view first, std::string_view text, std::size_t width,
                    std::size_t indent);

// The table of statuses for --help and the README.
std::string exit_status_table();

// Everything that decides the exit status once a run is over.
struct RunEnd {
  bool program_not_started = false;  // --spawn: could not start, or ended before a connection
  bool connect_failed = false;
  bool overall_timeout = false;
  bool inactivity_timeout = false;
  bool stream_complete = false;  // closing line seen, every test closed
  bool program_failed = false;
  bool file_error = false;     // a results file could not be written
  bool checks_failed = false;  // failed checks that count (new ones, with a baseline)
  // The stream is not a whole run of the program (no greeting, a test missing, a count that
  // does not add up, a line out of place): it cannot pass.
  bool stream_damaged = false;
};

// A spawned program that never got as far as a connection gives 6. Otherwise, when several
// apply, the first of 5, 4, 3, 2, 6, 7, 1 wins: a run that did not finish has no verdict on
// its checks. A damaged stream whose checks would pass gives 2.
ExitStatus decide_exit_status(const RunEnd& end);

}  // namespace tevclient

// The client's words for what a check, a test and a run come to: one row each, which the live
// log, the summary and every results file read, so that they all say the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/run/exit_status.h"

namespace tevclient {

enum class Verdict;  // what the stream said of a test (run_model.h)

// What a check that did not simply pass comes to.
enum class Outcome { Fail, ExpectedFail, Flake, UnexpectedPass };

// What a test comes to once its failures are sorted.
enum class CountedVerdict {
  Passed,
  Failed,            // an unexpected failure or an unexpected pass counts against it
  FailedAsExpected,  // it failed, and every failure is an expected one or a flake
  Incomplete,        // its summary line never arrived
};

// Everything the words name: the outcomes of a check, the verdicts of a test and the ends of
// a run (an interrupted run ends incomplete, but its badge says so).
enum class Term {
  CheckFailed,
  CheckExpectedFail,
  CheckFlake,
  CheckUnexpectedPass,
  CheckFixed,  // a check that failed in the baseline and passed in this run
  TestPassed,
  TestFailed,
  TestFailedAsExpected,
  TestIncomplete,
  RunPassed,
  RunChecksFailed,
  RunIncomplete,
  RunInterrupted,
  RunInactivityTimeout,
  RunOverallTimeout,
  RunNotConnected,
  RunProgramFailed,
  RunFileError,
};

struct TermWords {
  Term term;
  std::string_view log;  // in the live log and the summary: "FAILED", "failed as expected"
  bool good;             // coloured as good news on a terminal
  // Counted in a sentence ("2 flakes"): the singular and the plural.
  std::string_view one, many;
  std::string_view json;        // its value in the JSON file: "expected fail", "failed checks"
  std::string_view junit;       // its JUnit element ("failure", "error", "skipped"), or none
  std::string_view junit_type;  // that element's type
  std::string_view page_class;  // its class on the page
  std::string_view page;        // its text on the page: the badge of a run's end
  std::optional<ExitStatus> exit_status;
  std::string_view meaning;  // what a run's end means, for --help
  std::string_view page_filter = {};  // a check's choice in the page's filter of outcomes
};

const TermWords& words_for(Term term);
const TermWords& words_for(Outcome outcome);
const TermWords& words_for(CountedVerdict verdict);
const TermWords& words_for(Verdict verdict);
const TermWords& words_for(ExitStatus status, bool interrupted = false);

// "2 flakes", "1 unexpected pass": `count` checks of that outcome.
std::string counted_as(long long count, Outcome outcome);

}  // namespace tevclient

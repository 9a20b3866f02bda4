/*
 * Holds the wording for checks, tests and run ends in one constant table, one row per Term. The
 * words_for overloads for outcomes and verdicts translate their value to a Term, which then
 * indexes the table directly. An exit status is instead looked up by searching the rows, so there
 * row order matters too. The returned references point into the table and stay valid for the whole
 * program.
 */
#include "tools/run/vocabulary.h"

#include <array>

#include "tools/run/progress.h"
#include "tools/run/run_model.h"

namespace tevclient {
namespace {

// Derived from the last enumerator: a term added after RunFileError must take its place here, or
// the table has no room for its row.
constexpr std::size_t term_count = static_cast<std::size_t>(Term::RunFileError) + 1;

// In the order of Term.
constexpr std::array<TermWords, term_count> table = {{
    // A check: the log shows an expected failure and a flake alike, with why it is known.
    {Term::CheckFailed, "failed", false, "unexpected failure", "unexpected failures", "fail",
     "", "", "fail", "fail", std::nullopt, "", "unexpected only"},
    {Term::CheckExpectedFail, "failed as expected", true, "expected failure",
     "expected failures", "expected fail", "skipped", "", "expected-fail", "expected fail",
     std::nullopt, "", "expected"},
    {Term::CheckFlake, "failed as expected", true, "flake", "flakes", "flake", "skipped", "",
     "flake", "flake", std::nullopt, "", "flaky"},
    {Term::CheckUnexpectedPass, "passed", false, "unexpected pass", "unexpected passes",
     "unexpected pass", "", "", "unexpected-pass", "unexpected pass", std::nullopt, ""},
    // Shown on the page of a run with a baseline, with the baseline's message.
    {Term::CheckFixed, "", true, "fixed", "fixed", "", "", "", "fixed", "fixed",
     std::nullopt, "", "fixed"},
    // A test.
    {Term::TestPassed, "passed", true, "", "", "passed", "", "", "", "passed",
     std::nullopt, ""},
    {Term::TestFailed, "FAILED", false, "", "", "failed", "failure", "failed checks",
     "", "failed", std::nullopt, ""},
    {Term::TestFailedAsExpected, "failed as expected", true, "", "", "failed as expected", "", "", "", "failed as expected",
     std::nullopt, ""},
    {Term::TestIncomplete, "INCOMPLETE", false, "", "", "incomplete", "error",
     "incomplete", "", "incomplete", std::nullopt, ""},
    // A run's end.
    {Term::RunPassed, "passed", true, "", "", "passed", "", "", "passed", "PASSED",
     ExitStatus::Passed, "every test passed and the stream was a whole run, the closing line last"},
    {Term::RunChecksFailed, "failed checks", false, "", "", "failed checks", "failure",
     "failed checks", "failed", "FAILED", ExitStatus::ChecksFailed,
     "one or more checks failed; with --expectations or --baseline: an unexpected outcome "
     "(a failure they do not know, or an expected failure that passed)"},
    {Term::RunIncomplete, "incomplete", false, "", "", "incomplete", "error", "incomplete",
     "incomplete", "INCOMPLETE", ExitStatus::Incomplete,
     "the stream ended before the closing line, a test never closed, the stream was not a "
     "whole run of the program (no greeting, a test missing, a count that does not add up, a "
     "line out of place), the client was interrupted (Ctrl-C) or its output was closed (| head)"},
    {Term::RunInterrupted, "incomplete", false, "", "", "incomplete", "error", "incomplete",
     "incomplete", "INTERRUPTED", ExitStatus::Incomplete, ""},
    {Term::RunInactivityTimeout, "inactivity timeout", false, "", "", "inactivity timeout",
     "error", "inactivity timeout", "incomplete", "TIMED OUT", ExitStatus::InactivityTimeout,
     "nothing arrived for --inactivity-timeout seconds"},
    {Term::RunOverallTimeout, "overall timeout", false, "", "", "overall timeout", "error",
     "overall timeout", "incomplete", "TIMED OUT", ExitStatus::OverallTimeout,
     "the run took longer than --overall-timeout seconds"},
    {Term::RunNotConnected, "could not connect", false, "", "", "could not connect", "error",
     "could not connect", "incomplete", "NOT CONNECTED", ExitStatus::ConnectFailed,
     "no connection within --connect-timeout seconds"},
    {Term::RunProgramFailed, "program failed", false, "", "", "program failed", "error",
     "program failed", "failed", "PROGRAM FAILED", ExitStatus::ProgramFailed,
     "--spawn: the program did not start, exited before the connection, exited non-zero, "
     "was ended by a signal or did not exit after the run"},
    {Term::RunFileError, "usage or file error", false, "", "", "usage or file error", "error",
     "usage or file error", "failed", "FILE ERROR", ExitStatus::UsageError,
     "bad command line, an unreadable --baseline or --expectations file, or a results "
     "file that cannot be written"},
}};

// Direct indexing by Term depends on this. It also catches a row left out: the array's tail would
// be filled with rows whose term is 0, CheckFailed, which does not match their index.
constexpr bool in_order() {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].term) != i) return false;
  }
  return true;
}
// Evaluated at compile time, so a misplaced row stops the build instead of showing the wrong
// words.
static_assert(in_order(), "the rows follow Term");

}  // namespace

// There is no range check: term must be one of the enumerators.
const TermWords& words_for(Term term) { return table[static_cast<std::size_t>(term)]; }

// The last outcome breaks out to the return below, so the function returns on all paths without a
// default label. With no default, compilers that warn about unhandled enumerators can point out a
// new one here.
const TermWords& words_for(Outcome outcome) {
  switch (outcome) {
    case Outcome::Fail: return words_for(Term::CheckFailed);
    case Outcome::ExpectedFail: return words_for(Term::CheckExpectedFail);
    case Outcome::Flake: return words_for(Term::CheckFlake);
    case Outcome::UnexpectedPass: break;
  }
  return words_for(Term::CheckUnexpectedPass);
}

// Unlike the Verdict overload, this one can tell a test whose failures were all expected from one
// that really failed, so it suits results after sorting.
const TermWords& words_for(CountedVerdict verdict) {
  switch (verdict) {
    case CountedVerdict::Passed: return words_for(Term::TestPassed);
    case CountedVerdict::Failed: return words_for(Term::TestFailed);
    case CountedVerdict::FailedAsExpected: return words_for(Term::TestFailedAsExpected);
    case CountedVerdict::Incomplete: break;
  }
  return words_for(Term::TestIncomplete);
}

// Verdict is only forward-declared in the header; its enumerators come from run_model.h. The
// stream knows nothing of expectations, so a test with only expected failures still gets the
// TestFailed words here.
const TermWords& words_for(Verdict verdict) {
  switch (verdict) {
    case Verdict::Passed: return words_for(Term::TestPassed);
    case Verdict::Failed: return words_for(Term::TestFailed);
    case Verdict::Incomplete: break;
  }
  return words_for(Term::TestIncomplete);
}

// Two rows carry ExitStatus::Incomplete, and the search stops at the first, RunIncomplete. The
// interrupted case must therefore be picked out beforehand. For any other status the flag has no
// effect: an interrupted run with status Passed still reads "passed".
const TermWords& words_for(ExitStatus status, bool interrupted) {
  if (status == ExitStatus::Incomplete && interrupted) return words_for(Term::RunInterrupted);
  for (const TermWords& row : table) {
    // Rows for checks and tests hold no exit status, and an empty optional never equals a status,
    // so the search passes over them.
    if (row.exit_status == status) return row;
  }
  // A status that no row carries falls back to the words for a usage or file error.
  return words_for(Term::RunFileError);
}

// An Outcome leads to a check row, and those have the singular and plural filled in; the rows for
// tests and runs leave both empty. One Fail gives "1 unexpected failure".
std::string counted_as(long long count, Outcome outcome) {
  const TermWords& words = words_for(outcome);
  return counted(count, words.one, words.many);
}

}  // namespace tevclient

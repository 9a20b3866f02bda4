// Each outcome, verdict and end of a run has one set of words, the ones the user reads in the
// log, the JSON file, JUnit and the page.
#include <gtest/gtest.h>

#include <string>

#include "tools/run/run_model.h"
#include "tools/run/vocabulary.h"

namespace tevclient {
namespace {

// Pins the user-facing words that words_for gives for three kinds of term: check outcomes, test
// verdicts and ends of a run. Each test walks a table of cases and compares the words for every
// place. The first two copy the returned words into plain strings, through seen, and compare them
// in expect_words; the last checks the fields directly, together with the exit status they carry.
// Counted phrases and the plain name functions are checked against the same terms, so they can't
// drift apart.
struct Words {
  std::string log, json, junit, junit_type, page_class, page;
};

// The order here must follow the members of Words: all six are strings, so a swapped pair would
// still compile and compare the wrong places.
Words seen(const TermWords& words) {
  return {std::string(words.log),        std::string(words.json),
          std::string(words.junit),      std::string(words.junit_type),
          std::string(words.page_class), std::string(words.page)};
}

// Expects rather than asserts, so one run shows every place whose word differs; the caller's trace
// tells which case it was.
void expect_words(const TermWords& got, const Words& want) {
  const Words words = seen(got);
  EXPECT_EQ(words.log, want.log);
  EXPECT_EQ(words.json, want.json);
  EXPECT_EQ(words.junit, want.junit);
  EXPECT_EQ(words.junit_type, want.junit_type);
  EXPECT_EQ(words.page_class, want.page_class);
  EXPECT_EQ(words.page, want.page);
}

TEST(Vocabulary, ACheckOutcomeHasItsWordsInEveryPlace) {
  struct Case {
    Outcome outcome;
    Words words;
    // Also serves as the trace label, as it is different for each outcome.
    const char* two;  // counted in a sentence
  };
  // An expected failure and a flake share their log and JUnit words; only the JSON and page words
  // tell them apart.
  const Case cases[] = {
      {Outcome::Fail, {"failed", "fail", "", "", "fail", "fail"}, "2 unexpected failures"},
      {Outcome::ExpectedFail,
       {"failed as expected", "expected fail", "skipped", "", "expected-fail", "expected fail"},
       "2 expected failures"},
      {Outcome::Flake, {"failed as expected", "flake", "skipped", "", "flake", "flake"}, "2 flakes"},
      {Outcome::UnexpectedPass,
       {"passed", "unexpected pass", "", "", "unexpected-pass", "unexpected pass"},
       "2 unexpected passes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.two);
    expect_words(words_for(c.outcome), c.words);
    EXPECT_EQ(counted_as(2, c.outcome), c.two);
  }
  // The plural is not always an added "s": one "pass" becomes two "passes", so the singular is
  // checked separately.
  EXPECT_EQ(counted_as(1, Outcome::UnexpectedPass), "1 unexpected pass");
  // The page's filter of outcomes offers the rows' outcomes, and the baseline's fixed checks.
  EXPECT_EQ(words_for(Outcome::Fail).page_filter, "unexpected only");
  EXPECT_EQ(words_for(Outcome::ExpectedFail).page_filter, "expected");
  EXPECT_EQ(words_for(Outcome::Flake).page_filter, "flaky");
  EXPECT_EQ(words_for(Term::CheckFixed).page_class, "fixed");
  EXPECT_EQ(words_for(Term::CheckFixed).page, "fixed");
  EXPECT_EQ(words_for(Term::CheckFixed).page_filter, "fixed");
  EXPECT_EQ(counted_as(1, Outcome::Flake), "1 flake");
}

TEST(Vocabulary, ATestVerdictHasItsWordsInEveryPlace) {
  struct Case {
    CountedVerdict verdict;
    Words words;
    // True for a test that failed only as expected too; an incomplete test is not good, although
    // none of its checks need have failed.
    bool good;
  };
  const Case cases[] = {
      {CountedVerdict::Passed, {"passed", "passed", "", "", "", "passed"}, true},
      {CountedVerdict::Failed, {"FAILED", "failed", "failure", "failed checks", "", "failed"}, false},
      {CountedVerdict::FailedAsExpected,
       {"failed as expected", "failed as expected", "", "", "", "failed as expected"},
       true},
      {CountedVerdict::Incomplete,
       {"INCOMPLETE", "incomplete", "error", "incomplete", "", "incomplete"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.json);
    expect_words(words_for(c.verdict), c.words);
    // Kept out of Words, which holds text only, so it is compared here.
    EXPECT_EQ(words_for(c.verdict).good, c.good);
  }
  // What the stream alone says of a test is the same word.
  EXPECT_EQ(verdict_name(Verdict::Passed), "passed");
  EXPECT_EQ(verdict_name(Verdict::Failed), "failed");
  EXPECT_EQ(verdict_name(Verdict::Incomplete), "incomplete");
}

TEST(Vocabulary, EachEndOfARunHasItsNameBadgeColourAndStatus) {
  struct Case {
    ExitStatus status;
    // Changes only the badge of an incomplete run, from INCOMPLETE to INTERRUPTED; its name, class
    // and JUnit word stay.
    bool interrupted;
    const char* name;
    const char* badge;
    const char* page_class;
    const char* junit;
  };
  const Case cases[] = {
      {ExitStatus::Passed, false, "passed", "PASSED", "passed", ""},
      {ExitStatus::ChecksFailed, false, "failed checks", "FAILED", "failed", "failure"},
      {ExitStatus::Incomplete, false, "incomplete", "INCOMPLETE", "incomplete", "error"},
      {ExitStatus::Incomplete, true, "incomplete", "INTERRUPTED", "incomplete", "error"},
      {ExitStatus::InactivityTimeout, false, "inactivity timeout", "TIMED OUT", "incomplete",
       "error"},
      {ExitStatus::OverallTimeout, false, "overall timeout", "TIMED OUT", "incomplete", "error"},
      {ExitStatus::ConnectFailed, false, "could not connect", "NOT CONNECTED", "incomplete",
       "error"},
      {ExitStatus::ProgramFailed, false, "program failed", "PROGRAM FAILED", "failed", "error"},
      {ExitStatus::UsageError, false, "usage or file error", "FILE ERROR", "failed", "error"},
      // Only an incomplete run can have been interrupted; the others keep their words.
      {ExitStatus::OverallTimeout, true, "overall timeout", "TIMED OUT", "incomplete", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.badge);
    const TermWords& words = words_for(c.status, c.interrupted);
    EXPECT_EQ(words.json, c.name);
    // This call takes no interrupted flag, so the name has to be the same for both rows of an
    // incomplete run.
    EXPECT_EQ(exit_status_name(c.status), c.name);
    EXPECT_EQ(words.page, c.badge);
    EXPECT_EQ(words.page_class, c.page_class);
    EXPECT_EQ(words.junit, c.junit);
    // The JUnit type repeats the name wherever there is a JUnit element: an inactivity timeout
    // gives "error" with type "inactivity timeout", while a passed run leaves both empty.
    EXPECT_EQ(words.junit_type, c.junit[0] ? c.name : "");
    // Both timeouts show the badge TIMED OUT, so the status carried along is what still separates
    // them.
    EXPECT_EQ(words.exit_status, c.status);
    EXPECT_EQ(words.good, c.status == ExitStatus::Passed);
  }
}

}  // namespace
}  // namespace tevclient

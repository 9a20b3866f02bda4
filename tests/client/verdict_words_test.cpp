// One verdict per test in the summary, the JSON, the page and JUnit, and a badge on the page
// that names each exit status for what it is.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "finished_report.h"
#include "tools/decide/classification.h"
#include "tools/decide/expectations.h"
#include "tools/report/end_summary.h"
#include "tools/report/results_html.h"
#include "tools/report/results_json.h"
#include "tools/report/results_junit.h"
#include "tools/run/run_model.h"
#include "tools/run/run_report.h"

namespace tevclient {
namespace {

RunModel model_of(const std::vector<std::string>& lines) {
  RunModel model;
  for (const std::string& line : lines) model.add_line(line, 0);
  return model;
}

// Test 1 fails subtests 3 and 5 of 10; test 2 passes all of its 9.
const std::vector<std::string> two_tests = {
    "Hello world!", "Subtest 3 failed in t.cpp on line 1: Got 1, expected 2",
    "Subtest 5 failed in t.cpp on line 1: Got 1, expected 3",
    "Test 1 failed (10 subtests, 2 failures)", "Test 2 passed (9 subtests)", "Shutting down..."};

// The program reports test 1 twice: each report is a test of its own.
const std::vector<std::string> passed_then_failed = {
    "Hello world!", "Test 1 passed (10 subtests)", "Test 1 failed (10 subtests, 1 failures)",
    "Shutting down..."};
const std::vector<std::string> failed_then_passed = {
    "Hello world!", "Subtest 3 failed in t.cpp on line 1: Got 1, expected 2",
    "Test 1 failed (10 subtests, 1 failures)", "Test 1 passed (10 subtests)", "Shutting down..."};

RunModel two_tests_model() { return model_of(two_tests); }

struct VerdictCase {
  const char* name;
  std::vector<std::string> lines;
  const char* expectations;  // "" for none
  // Of each test in the order reported: "passed", "failed", "failed as expected".
  std::vector<std::string> verdicts;
};

// The words each place uses for each test, in the order of the tests.
struct Seen {
  std::vector<std::string> summary, json, page;
  std::vector<bool> junit_failure;
};

std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

Seen seen_for(const RunModel& model, const Expectations* expectations) {
  FinishedReport finished(model, expectations);
  RunReport& report = finished.report;
  report.exit_status = finished.classification.unexpected_total() > 0 ? ExitStatus::ChecksFailed
                                                                      : ExitStatus::Passed;
  report.outcome = "o";
  Seen seen;
  std::ostringstream summary;
  print_end_summary(summary, report);
  // The lines of "Summary:" (a triage line reads "  Test 1: 2 failures, all ...").
  seen.summary = all_matches(summary.str(), std::regex("\n  Test [0-9]+: ([^,\n]+), [0-9]+ subtest"));
  const nlohmann::json json = results_to_json(report);
  for (const auto& test : json["tests"]) seen.json.push_back(test["verdict"]);
  seen.page = all_matches(results_page(report),
                          std::regex("<tr data-test=\"[0-9]+\"><td[^>]*>[0-9]+</td><td>([^<]*)</td>"));
  pugi::xml_document junit;
  results_to_junit(report, junit);
  for (const pugi::xml_node testcase : junit.child("testsuites").child("testsuite").children("testcase")) {
    if (std::regex_match(testcase.attribute("name").value(), std::regex("Test [0-9]+"))) {
      seen.junit_failure.push_back(static_cast<bool>(testcase.child("failure")));
    }
  }
  return seen;
}

class VerdictWords : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictWords, AreTheSameInTheSummaryJsonPageAndJunit) {
  const VerdictCase& c = GetParam();
  const RunModel model = model_of(c.lines);
  std::optional<Expectations> known;
  if (*c.expectations) {
    std::string error;
    known = parse_expectations(c.expectations, "known.txt", error);
    ASSERT_TRUE(known) << error;
  }
  std::vector<std::string> summary_words;
  std::vector<bool> junit_failures;
  for (const std::string& want : c.verdicts) {
    summary_words.push_back(want == "failed" ? "FAILED" : want);
    junit_failures.push_back(want == "failed");
  }
  const Seen seen = seen_for(model, known ? &*known : nullptr);
  EXPECT_EQ(seen.summary, summary_words);
  EXPECT_EQ(seen.json, c.verdicts);
  EXPECT_EQ(seen.page, c.verdicts);
  EXPECT_EQ(seen.junit_failure, junit_failures);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictWords,
    testing::Values(
        VerdictCase{"NoExpectations", two_tests, "", {"failed", "passed"}},
        VerdictCase{"AllKnown", two_tests, "fail 1 3,5\n", {"failed as expected", "passed"}},
        VerdictCase{"OneUnknown", two_tests, "fail 1 3\n", {"failed", "passed"}},
        VerdictCase{"KnownByPattern", two_tests, "fail 1 /Got 1/\n", {"failed as expected", "passed"}},
        VerdictCase{"FlakesOnly", two_tests, "flake 1 *\n", {"failed as expected", "passed"}},
        // Test 2's subtest 4 is listed as failing and passed: that counts against test 2.
        VerdictCase{"KnownFailurePassed", two_tests, "fail 1 3,5\nfail 2 4\n",
                    {"failed as expected", "failed"}},
        VerdictCase{"PassedAndKnownPassed", two_tests, "fail 2 1-9\n", {"failed", "failed"}},
        // The second report counts a failure that no line shows: unexpected, whatever the
        // first report said.
        VerdictCase{"ReportedAgainAsFailed", passed_then_failed, "", {"passed", "failed"}},
        VerdictCase{"ReportedAgainAsPassed", failed_then_passed, "", {"failed", "passed"}},
        // Subtest 3 is a known failure: the report that failed it failed as expected, the one
        // that passed it passed a check expected to fail.
        VerdictCase{"ReportedAgainPassingAKnownFailure", failed_then_passed, "fail 1 3\n",
                    {"failed as expected", "failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadgeCase {
  ExitStatus status;
  bool interrupted;
  const char* word;
  const char* colour;
};

class VerdictBadge : public testing::TestWithParam<BadgeCase> {};

TEST_P(VerdictBadge, NamesTheExitStatus) {
  const BadgeCase& c = GetParam();
  const RunModel model = two_tests_model();
  FinishedReport finished(model);
  RunReport& report = finished.report;
  report.exit_status = c.status;
  report.interrupted = c.interrupted;
  report.outcome = "what happened";
  const std::string page = results_page(report);
  EXPECT_NE(page.find(std::string("<div id=\"verdict\" class=\"") + c.colour +
                      "\"><strong id=\"verdict-word\">" + c.word + "</strong>"),
            std::string::npos)
      << page.substr(0, 3000);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, VerdictBadge,
    testing::Values(BadgeCase{ExitStatus::Passed, false, "PASSED", "passed"},
                    BadgeCase{ExitStatus::ChecksFailed, false, "FAILED", "failed"},
                    BadgeCase{ExitStatus::Incomplete, false, "INCOMPLETE", "incomplete"},
                    BadgeCase{ExitStatus::Incomplete, true, "INTERRUPTED", "incomplete"},
                    BadgeCase{ExitStatus::InactivityTimeout, false, "TIMED OUT", "incomplete"},
                    BadgeCase{ExitStatus::OverallTimeout, false, "TIMED OUT", "incomplete"},
                    BadgeCase{ExitStatus::ConnectFailed, false, "NOT CONNECTED", "incomplete"},
                    BadgeCase{ExitStatus::ProgramFailed, false, "PROGRAM FAILED", "failed"},
                    BadgeCase{ExitStatus::UsageError, false, "FILE ERROR", "failed"}));

}  // namespace
}  // namespace tevclient

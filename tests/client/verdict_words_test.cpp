// One verdict per test in the summary, the JSON, the page and JUnit, and a badge on the page
// that names each exit status for what it is.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/classification.h"
#include "tools/end_summary.h"
#include "tools/expectations.h"
#include "tools/results_html.h"
#include "tools/results_json.h"
#include "tools/results_junit.h"
#include "tools/run_model.h"
#include "tools/run_report.h"

namespace tevclient {
namespace {

// Test 1 fails subtests 3 and 5 of 10; test 2 passes all of its 9.
RunModel two_tests() {
  RunModel model;
  for (const char* line : {"Hello world!", "Subtest 3 failed in t.cpp on line 1: Got 1, expected 2",
                           "Subtest 5 failed in t.cpp on line 1: Got 1, expected 3",
                           "Test 1 failed (10 subtests, 2 failures)", "Test 2 passed (9 subtests)",
                           "Shutting down..."}) {
    model.add_line(line, 0);
  }
  return model;
}

struct VerdictCase {
  const char* name;
  const char* expectations;  // "" for none
  std::string test1, test2;  // "passed", "failed", "failed as expected"
};

// The words each place uses for a test.
struct Seen {
  std::string summary, json, page;
  bool junit_failure = false;
};

Seen seen_for(const RunModel& model, const Classification& classification, int test) {
  RunReport report(model);
  report.exit_status = classification.unexpected_total() > 0 ? ExitStatus::ChecksFailed
                                                             : ExitStatus::Passed;
  report.outcome = "o";
  report.classification = &classification;
  Seen seen;
  std::ostringstream summary;
  print_end_summary(summary, report);
  std::smatch match;
  const std::string text = summary.str();
  if (std::regex_search(text, match, std::regex("  Test " + std::to_string(test) + ": ([^,]+),"))) {
    seen.summary = match[1];
  }
  seen.json = results_to_json(report)["tests"][test - 1]["verdict"];
  const std::string page = results_page(report);
  if (std::regex_search(page, match, std::regex("<tr data-test=\"" + std::to_string(test) +
                                                "\"><td[^>]*>[0-9]+</td><td>([^<]*)</td>"))) {
    seen.page = match[1];
  }
  pugi::xml_document junit;
  results_to_junit(report, junit);
  const pugi::xml_node testcase = junit.child("testsuites").child("testsuite").find_child_by_attribute(
      "testcase", "name", ("Test " + std::to_string(test)).c_str());
  seen.junit_failure = static_cast<bool>(testcase.child("failure"));
  return seen;
}

class VerdictWords : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictWords, AreTheSameInTheSummaryJsonPageAndJunit) {
  const VerdictCase& c = GetParam();
  const RunModel model = two_tests();
  std::optional<Expectations> known;
  if (*c.expectations) {
    std::string error;
    known = parse_expectations(c.expectations, "known.txt", error);
    ASSERT_TRUE(known) << error;
  }
  const Classification classification = classify({&model}, known ? &*known : nullptr, nullptr);
  for (const int test : {1, 2}) {
    const std::string& want = test == 1 ? c.test1 : c.test2;
    const Seen seen = seen_for(model, classification, test);
    EXPECT_EQ(seen.summary, want == "failed" ? "FAILED" : want) << "test " << test;
    EXPECT_EQ(seen.json, want) << "test " << test;
    EXPECT_EQ(seen.page, want) << "test " << test;
    EXPECT_EQ(seen.junit_failure, want == "failed") << "test " << test;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictWords,
    testing::Values(
        VerdictCase{"NoExpectations", "", "failed", "passed"},
        VerdictCase{"AllKnown", "fail 1 3,5\n", "failed as expected", "passed"},
        VerdictCase{"OneUnknown", "fail 1 3\n", "failed", "passed"},
        VerdictCase{"KnownByPattern", "fail 1 /Got 1/\n", "failed as expected", "passed"},
        VerdictCase{"FlakesOnly", "flake 1 *\n", "failed as expected", "passed"},
        // Test 2's subtest 4 is listed as failing and passed: that counts against test 2.
        VerdictCase{"KnownFailurePassed", "fail 1 3,5\nfail 2 4\n", "failed as expected", "failed"},
        VerdictCase{"PassedAndKnownPassed", "fail 2 1-9\n", "failed", "failed"}),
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
  const RunModel model = two_tests();
  RunReport report(model);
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

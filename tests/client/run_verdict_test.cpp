// What users rely on from a whole run: the exit status when conditions meet, retries and
// flakes as every results file shows them, and what a spawned program is told.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "client_process.h"
#include "finished_report.h"
#include "tools/decide/classification.h"
#include "tools/decide/expectations.h"
#include "tools/follow/attempt.h"
#include "tools/report/end_summary.h"
#include "tools/report/results_json.h"
#include "tools/report/results_junit.h"
#include "tools/report/written_expectations.h"

namespace tevclient {
namespace run_verdict_cases {

// --- The exit status when two conditions meet -------------------------------------------

// One condition of a run, as the phases find it, and the status it gives alone.
struct Condition {
  const char* name;
  int status;
  int slot;  // conditions in one slot cannot meet: they are one phase's single result
  void (*apply)(AttemptFacts&, bool& file_error, bool& checks_failed);
};

AttemptFacts finished_run() {
  AttemptFacts facts;
  facts.connect = ConnectEnd::Connected;
  facts.address = "127.0.0.1:16784";
  facts.stream = StreamResult{StreamEnd::Closed, true, true, 100, ""};
  return facts;
}

// The documented order: the first of 5, 4, 3, 2, 6, 7, 1.
const Condition conditions[] = {
    {"no connection", 5, 0,
     [](AttemptFacts& f, bool&, bool&) {
       f.connect = ConnectEnd::TimedOut;
       f.stream.reset();
     }},
    {"overall timeout", 4, 0, [](AttemptFacts& f, bool&, bool&) { f.stream->end = StreamEnd::OverallTimeout; f.stream->complete = false; }},
    {"overall timeout while connecting", 4, 0,
     [](AttemptFacts& f, bool&, bool&) {
       f.connect = ConnectEnd::OverallTimeout;
       f.stream.reset();
     }},
    {"inactivity timeout", 3, 0, [](AttemptFacts& f, bool&, bool&) { f.stream->end = StreamEnd::InactivityTimeout; f.stream->complete = false; }},
    {"incomplete", 2, 0, [](AttemptFacts& f, bool&, bool&) { f.stream->complete = false; }},
    {"interrupted", 2, 0, [](AttemptFacts& f, bool&, bool&) { f.stream->end = StreamEnd::Interrupted; f.stream->complete = false; }},
    {"program failed", 6, 1,
     [](AttemptFacts& f, bool&, bool&) {
       f.program = ProgramReport{};
       f.program->failed = true;
     }},
    {"file error", 7, 2, [](AttemptFacts&, bool& file_error, bool&) { file_error = true; }},
    {"failed checks", 1, 3, [](AttemptFacts&, bool&, bool& checks) { checks = true; }},
};

// The lines of a whole run in which every check passed.
RunModel passing_run() {
  RunModel model;
  model.add_line("Hello world!", 0);
  for (int i = 0; i < 240; ++i) model.add_line(fmt::format("progress: {:x}", i * 256), 0);
  for (const char* line : {"Test 1 passed (63489 subtests)", "Test 2 passed (65 subtests)",
                           "Shutting down..."}) {
    model.add_line(line, 0);
  }
  return model;
}

int status_of(const AttemptFacts& facts, bool file_error, bool checks_failed) {
  const RunModel model = passing_run();
  AttemptVerdict verdict = judge_attempt(facts, model, {60, 10, "tevtest"});
  verdict.end.file_error = file_error;
  verdict.end.checks_failed = checks_failed;
  return to_int(decide_exit_status(verdict.end));
}

int rank(int status) {
  const int order[] = {5, 4, 3, 2, 6, 7, 1};
  for (int i = 0; i < 7; ++i) {
    if (order[i] == status) return i;
  }
  return 99;
}

TEST(RunExitStatus, EachConditionAloneGivesItsStatus) {
  EXPECT_EQ(status_of(finished_run(), false, false), 0);
  for (const Condition& c : conditions) {
    AttemptFacts facts = finished_run();
    bool file_error = false, checks = false;
    c.apply(facts, file_error, checks);
    EXPECT_EQ(status_of(facts, file_error, checks), c.status) << c.name;
  }
}

TEST(RunExitStatus, EveryPairThatCanMeetGivesTheFirstInTheDocumentedOrder) {
  int pairs = 0;
  for (const Condition& a : conditions) {
    for (const Condition& b : conditions) {
      if (&a >= &b || a.slot == b.slot) continue;
      AttemptFacts facts = finished_run();
      bool file_error = false, checks = false;
      a.apply(facts, file_error, checks);
      b.apply(facts, file_error, checks);
      const int expected = rank(a.status) < rank(b.status) ? a.status : b.status;
      EXPECT_EQ(status_of(facts, file_error, checks), expected) << a.name << " + " << b.name;
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, 6 * 3 + 3);
}

TEST(RunExitStatus, AProgramEndingBeforeTheConnectionGivesSixWhateverElse) {
  for (const ConnectEnd end : {ConnectEnd::ProgramNotStarted, ConnectEnd::ProgramEnded}) {
    AttemptFacts facts;
    facts.connect = end;
    facts.program = ProgramReport{};
    facts.program->failed = true;
    for (const bool file_error : {false, true}) {
      EXPECT_EQ(status_of(facts, file_error, false), 6) << file_error;
    }
  }
}

TEST(RunExitStatus, WhatAnotherAttemptMayMend) {
  const struct {
    const char* name;
    void (*apply)(AttemptFacts&);
    bool retryable;
  } cases[] = {
      {"finished", [](AttemptFacts&) {}, false},
      {"stream cut", [](AttemptFacts& f) { f.stream->complete = false; }, true},
      {"went quiet", [](AttemptFacts& f) { f.stream->end = StreamEnd::InactivityTimeout; }, true},
      {"no connection", [](AttemptFacts& f) { f.connect = ConnectEnd::TimedOut; f.stream.reset(); }, true},
      {"program ended first", [](AttemptFacts& f) { f.connect = ConnectEnd::ProgramEnded; f.stream.reset(); }, true},
      {"program not started", [](AttemptFacts& f) { f.connect = ConnectEnd::ProgramNotStarted; f.stream.reset(); }, false},
      {"interrupted", [](AttemptFacts& f) { f.stream->end = StreamEnd::Interrupted; }, false},
      {"output closed", [](AttemptFacts& f) { f.stream->end = StreamEnd::OutputClosed; }, false},
      {"overall timeout", [](AttemptFacts& f) { f.stream->end = StreamEnd::OverallTimeout; }, false},
      {"cut, but out of time", [](AttemptFacts& f) { f.stream->complete = false; f.deadline_passed = true; }, false},
  };
  const RunModel model;
  for (const auto& c : cases) {
    AttemptFacts facts = finished_run();
    c.apply(facts);
    EXPECT_EQ(judge_attempt(facts, model, {60, 10, "tevtest"}).retryable, c.retryable) << c.name;
  }
}

// --- Retries and flakes over up to three attempts ------------------------------------------

// An attempt's stream: subtest 7 of test 1 fails ('F') or passes ('P'); subtest 3 fails in
// every attempt; the run is complete.
RunModel attempt_model(char subtest_7) {
  RunModel model;
  double at = 0;
  for (const std::string& line :
       {std::string("Hello world!"),
        std::string("Subtest 3 failed in gxtest/tev.cpp on line 10: Got 1, expected 2"),
        subtest_7 == 'F' ? "Subtest 7 failed in gxtest/tev.cpp on line 11: Got 3, expected 4"
                         : std::string("progress: 0"),
        std::string(subtest_7 == 'F' ? "Test 1 failed (20 subtests, 2 failures)"
                                     : "Test 1 failed (20 subtests, 1 failures)"),
        std::string("Shutting down...")}) {
    model.add_line(line, at += 0.1);
  }
  return model;
}

struct RetryCase {
  const char* pattern;  // subtest 7 in each attempt, the last being the final one
  const char* outcome;  // of subtest 7 in the final attempt's failures, or "" when it passed
  int earlier_flake_attempt;  // the attempt whose failure is kept as a flake, or 0
  int flakes;                 // counted once
  int unexpected;             // subtest 3, and subtest 7 when it fails every time
  const char* written;        // what --write-expectations holds for subtest 7, or ""
};

// Hand-worked from the rules: a failure that another attempt passed is a flake; a final pass
// after a failure keeps the earliest failure as a flake.
const RetryCase retry_cases[] = {
    {"F", "fail", 0, 0, 2, "fail 1 7"},       {"P", "", 0, 0, 1, ""},
    {"FF", "fail", 0, 0, 2, "fail 1 7"},      {"FP", "", 1, 1, 1, "flake 1 7"},
    {"PF", "flake", 0, 1, 1, "flake 1 7"},    {"PP", "", 0, 0, 1, ""},
    {"FFF", "fail", 0, 0, 2, "fail 1 7"},     {"FFP", "", 1, 1, 1, "flake 1 7"},
    {"FPF", "flake", 0, 1, 1, "flake 1 7"},   {"FPP", "", 1, 1, 1, "flake 1 7"},
    {"PFF", "flake", 0, 1, 1, "flake 1 7"},   {"PFP", "", 2, 1, 1, "flake 1 7"},
    {"PPF", "flake", 0, 1, 1, "flake 1 7"},   {"PPP", "", 0, 0, 1, ""},
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.pattern; }

class Retries : public testing::TestWithParam<RetryCase> {};

TEST_P(Retries, AFlakeIsCountedOnceKeptAndWrittenAsFlake) {
  const RetryCase& c = GetParam();
  const std::string pattern = c.pattern;
  std::vector<RunModel> models;
  for (const char seen : pattern) models.push_back(attempt_model(seen));
  std::vector<const RunModel*> attempts;
  for (const RunModel& model : models) attempts.push_back(&model);
  FinishedReport finished(attempts, nullptr);
  RunReport& report = finished.report;
  for (const RunModel& model : models) {
    AttemptReport attempt;
    attempt.model = &model;
    report.attempts.push_back(attempt);
  }
  const auto json = nlohmann::json::parse(
      results_to_json(report).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::string outcome;
  for (const auto& failure : json["tests"][0]["failures"]) {
    if (failure["subtest"] == 7) outcome = failure["outcome"];
  }
  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(json["counts"]["flakes"], c.flakes);
  EXPECT_EQ(json["counts"]["unexpected_failures"], c.unexpected);
  const auto& earlier = json["flakes_from_earlier_attempts"];
  ASSERT_EQ(earlier.size(), c.earlier_flake_attempt ? 1u : 0u);
  if (c.earlier_flake_attempt) {
    EXPECT_EQ(earlier[0]["subtest"], 7);
    EXPECT_EQ(earlier[0]["attempt"], c.earlier_flake_attempt);
  }

  // The summary counts the flake once, beside the failure that counts.
  std::ostringstream summary;
  print_end_summary(summary, report, false);
  const bool final_fails = pattern.back() == 'F';
  const std::string test_line =
      std::string("  Test 1: FAILED, 20 subtests, ") + (final_fails ? "2 failures" : "1 failure") +
      // With a flake the unexpected come first, named: here always subtest 3 alone.
      (c.flakes ? " (" + std::to_string(c.unexpected) + " unexpected: subtest 3; 0 expected, 1 flake)"
                : "") +
      "\n";
  EXPECT_NE(summary.str().find(test_line), std::string::npos) << test_line << summary.str();

  // JUnit counts what the exit status counts: the test's flakes are one skipped case.
  pugi::xml_document junit;
  results_to_junit(report, junit);
  const auto suite = junit.child("testsuites").child("testsuite");
  EXPECT_EQ(suite.attribute("skipped").as_int(), c.flakes);
  bool flake_case = false;
  for (const auto test_case : suite.children("testcase")) {
    flake_case |= std::string(test_case.attribute("name").value()) == "Test 1: 1 flake" &&
                  std::string(test_case.child("skipped").text().get()).starts_with(
                      "Subtest 7 failed in ");
  }
  EXPECT_EQ(flake_case, c.flakes == 1);

  const std::string path = testing_support::scratch_directory() + "/known.txt";
  std::string error;
  ASSERT_TRUE(write_expectations_from_run(path, report, error)) << error;
  // Read back, the written file says what it holds for subtest 7.
  const auto written = parse_expectations(testing_support::read_file(path), path, error);
  ASSERT_TRUE(written) << error;
  const Expectation* entry = written->match(1, 7, "Got 3, expected 4");
  const std::string line_7 =
      !entry ? "" : entry->outcome == Expected::Flake ? "flake 1 7" : "fail 1 7";
  EXPECT_EQ(line_7, c.written);
}

INSTANTIATE_TEST_SUITE_P(Patterns, Retries, testing::ValuesIn(retry_cases),
                         [](const auto& info) { return std::string(info.param.pattern); });

TEST(Retries, TheFunctionOfOneCheckAgreesWithTheRun) {
  // A check that the final attempt did not reach says nothing, whatever came before.
  EXPECT_FALSE(classify_check({1, 7, {CheckSeen::Failed, CheckSeen::NotReached}, "", false},
                              nullptr, "")
                   .outcome);
  EXPECT_EQ(classify_check({1, 7, {CheckSeen::NotReached, CheckSeen::Failed}, "", false}, nullptr, "")
                .outcome,
            Outcome::Fail);
  EXPECT_EQ(classify_check({1, 7, {CheckSeen::Failed}, "", true}, nullptr, "known.json").reason,
            "known failure: in the baseline known.json");
}

// --- What a spawned program is told, and where it says it listens --------------------------

TEST(SpawnedPort, TheProgramGetsLoopbackPortZeroOrTheGivenPort) {
  FollowOptions options;
  options.spawn = "tevtest";
  EXPECT_EQ(tevtest_port_value(options), "127.0.0.1:0");
  for (const std::uint16_t port : {1, 2, 16784, 65534, 65535}) {
    options.address = {"127.0.0.1", port};
    options.address_given = true;
    EXPECT_EQ(tevtest_port_value(options), std::to_string(port));
  }
}

TEST(SpawnedPort, TheAnnouncedAddressIsReadFromTheProgramsLine) {
  const struct {
    const char* line;
    std::optional<std::string> address;
  } cases[] = {
      {"tevtest: waiting for a client on 127.0.0.1:40533", "127.0.0.1:40533"},
      {"tevtest: waiting for a client on 0.0.0.0:1", "127.0.0.1:1"},  // reached on loopback
      {"tevtest: waiting for a client on 127.0.0.1:65535\r", "127.0.0.1:65535"},
      {"fake_tevtest: waiting for a client on 10.1.2.3:9", "10.1.2.3:9"},
      {"tevtest: waiting for a client on 127.0.0.1:0", std::nullopt},  // not a port to reach
      {"tevtest: waiting for a client on 127.0.0.1:65536", std::nullopt},
      {"tevtest: waiting for a client on ", std::nullopt},
      {"tevtest: listening on 127.0.0.1:5", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto address = announced_address(c.line);
    EXPECT_EQ(address ? std::optional(address->to_string()) : std::nullopt, c.address) << c.line;
  }
}

TEST(Seconds, ClampedToTheLongestLimitAndNeverNegative) {
  EXPECT_EQ(clock_seconds(0), Clock::duration::zero());
  EXPECT_EQ(clock_seconds(-5), Clock::duration::zero());
  EXPECT_EQ(clock_seconds(2.5), std::chrono::milliseconds(2500));
  EXPECT_EQ(clock_seconds(1e300), clock_seconds(longest_seconds));
  EXPECT_EQ(clock_seconds(std::nan("")), Clock::duration::zero());
  EXPECT_GT(Clock::now() + clock_seconds(1e300), Clock::now());
}

}  // namespace run_verdict_cases
}  // namespace tevclient

/*
 * Builds run models from scripted server lines and checks what the JSON, JUnit and HTML results,
 * and in places the printed end summary, say about them. model_of() makes the model, report_of()
 * adds fixed run facts to it, and the round-trip helpers write a report and parse the text again,
 * so the assertions see what a reader of the file would get. The page and the summary are searched
 * as plain text instead. Expected counts and sentences are written out by hand, so a change of
 * wording in a writer has to be repeated here.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <memory>
#include <sstream>
#include <string>

#include "finished_report.h"
#include "tools/analysis/replay_confirmation.h"
#include "tools/decide/baseline.h"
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

// Lines arrive half a second apart, the first at 0.5 s, so times rise strictly; the seven lines of
// failing_run end at 3.5 s. The lines carry no newline, as they go to the model without a
// splitter.
RunModel model_of(const std::vector<std::string>& lines) {
  RunModel model;
  double at = 0;
  for (const auto& line : lines) model.add_line(line, at += 0.5);
  return model;
}

// Test 1 fails twice and test 2 passes, so the writers meet both verdicts. The second message
// carries markup characters, quotes, a control byte and a byte that is not UTF-8, which JSON and
// XML have to treat differently. ef00 is 61184, the last multiple of 256 below the 61440 random
// iterations.
const std::vector<std::string> failing_run = {
    "Hello world!",
    "Subtest 3 failed in gxtest/tev.cpp on line 100: Got 5, expected 6",
    "progress: ef00",
    "Subtest 2050 failed in gxtest/tev.cpp on line 200: Mismatch <a> & \"b\" \x01 \xff",
    "Test 1 failed (63489 subtests, 2 failures)",
    "Test 2 passed (65 subtests)",
    "Shutting down...",
};

// The finished report of a run at a console on the network that ended with `status`.
std::unique_ptr<FinishedReport> report_of(const RunModel& model, ExitStatus status,
                                          std::string outcome,
                                          const Expectations* expectations = nullptr) {
  // Tests that read the report more than once keep the returned pointer in a local. The model, and
  // the expectations where given, are locals declared before it, so they outlive the report.
  auto finished = std::make_unique<FinishedReport>(model, expectations);
  RunReport& report = finished->report;
  report.address = "192.168.1.50:16784";
  // A fixed instant, 2024-05-01 12:00:00 UTC, so that the files' timestamps can be compared
  // exactly.
  report.started = std::chrono::system_clock::time_point(std::chrono::seconds(1714564800));
  report.duration_seconds = 12.5;
  // Status and outcome are taken as given and not worked out from the model: a test must pass a
  // pair that suits its lines.
  report.exit_status = status;
  report.outcome = std::move(outcome);
  return finished;
}

// The `replace` handler matters: by default dump() throws on a string that is not valid UTF-8, and
// failing_run holds such a byte. With it the byte is written as U+FFFD. The -1 asks for compact
// output on one line.
nlohmann::json json_round_trip(const RunReport& report) {
  const std::string text =
      results_to_json(report).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(text);
}

// Parsing the saved text again proves that it is well-formed XML and undoes the escaping, so the
// tests compare plain strings.
pugi::xml_document junit_round_trip(const RunReport& report) {
  pugi::xml_document written;
  results_to_junit(report, written);
  std::ostringstream text;
  written.save(text);
  pugi::xml_document read;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
  // must return a document. load_string() parses a copy of the text, so the temporary string may
  // go.
  EXPECT_TRUE(read.load_string(text.str().c_str())) << text.str();
  return read;
}

TEST(JsonResults, HoldEveryTestWithItsFailures) {
  const RunModel model = model_of(failing_run);
  // The temporary report lives until the end of this statement, which is enough because the parsed
  // JSON is a separate value. The value is const, and operator[] on a const object must not be
  // given a missing key or index; hence the ASSERTs on sizes before elements are read.
  const nlohmann::json json =
      json_round_trip(report_of(model, ExitStatus::ChecksFailed, "failed checks")->report);
  EXPECT_EQ(json["address"], "192.168.1.50:16784");
  EXPECT_EQ(json["start_time"], "2024-05-01T12:00:00.000Z");
  EXPECT_EQ(json["duration_seconds"], 12.5);
  EXPECT_EQ(json["exit_status"], 1);
  EXPECT_EQ(json["complete"], true);
  EXPECT_EQ(json["last_progress"]["hex"], "ef00");
  ASSERT_EQ(json["tests"].size(), 2u);
  const auto& test1 = json["tests"][0];
  EXPECT_EQ(test1["number"], 1);
  EXPECT_EQ(test1["subtests"], 63489);
  EXPECT_EQ(test1["verdict"], "failed");
  ASSERT_EQ(test1["failures"].size(), 2u);
  EXPECT_EQ(test1["failures"][0]["subtest"], 3);
  EXPECT_EQ(test1["failures"][0]["file"], "gxtest/tev.cpp");
  EXPECT_EQ(test1["failures"][0]["line"], 100);
  EXPECT_EQ(test1["failures"][0]["message"], "Got 5, expected 6");
  EXPECT_EQ(test1["failures"][1]["subtest"], 2050);
  // The control character stays, the byte that is not UTF-8 becomes U+FFFD.
  EXPECT_EQ(test1["failures"][1]["message"], "Mismatch <a> & \"b\" \x01 \xef\xbf\xbd");
  EXPECT_EQ(json["tests"][1]["number"], 2);
  EXPECT_EQ(json["tests"][1]["subtests"], 65);
  EXPECT_EQ(json["tests"][1]["verdict"], "passed");
  EXPECT_TRUE(json["tests"][1]["failures"].empty());
}

// A run compared with its own results must show nothing new and nothing fixed, and both of its
// failures as still failing. This ties the JSON writer to the baseline reader: a key renamed in
// only one of them shows up here.
TEST(JsonResults, ReadBackAsABaseline) {
  const RunModel model = model_of(failing_run);
  const nlohmann::json json = json_round_trip(report_of(model, ExitStatus::ChecksFailed, "x")->report);
  std::string error;
  const auto baseline = baseline_from_json(json, error);
  ASSERT_TRUE(baseline) << error;
  const BaselineComparison same = compare_with_baseline(*baseline, model);
  EXPECT_TRUE(same.new_failures.empty());
  EXPECT_TRUE(same.fixed.empty());
  EXPECT_EQ(same.still_failing.size(), 2u);

  // Four ways to be no baseline: not an object, another format name, a test without its failures,
  // and a test number that is a string. Each must be refused with a reason and not read as a run
  // without failures.
  for (const char* bad : {R"([1,2])", R"({"format":"something else","tests":[]})",
                          R"({"format":"tevtest-client results","tests":[{"number":1}]})",
                          R"({"format":"tevtest-client results","tests":[{"number":"x","failures":[]}]})"}) {
    EXPECT_FALSE(baseline_from_json(nlohmann::json::parse(bad), error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// No summary line closes test 1, so the test is known only through its failure and has to be
// listed as incomplete with that failure kept. The progress value 100 is hexadecimal, hence 256.
TEST(JsonResults, AnIncompleteRunKeepsWhatArrived) {
  const RunModel model = model_of({"Hello world!", "Subtest 9 failed in t.cpp on line 1: m",
                                   "progress: 100", "\x02garbage"});
  const nlohmann::json json = json_round_trip(report_of(model, ExitStatus::Incomplete, "incomplete")->report);
  EXPECT_EQ(json["complete"], false);
  EXPECT_EQ(json["outcome"], "incomplete");
  ASSERT_EQ(json["tests"].size(), 1u);
  EXPECT_EQ(json["tests"][0]["verdict"], "incomplete");
  EXPECT_EQ(json["tests"][0]["failures"][0]["subtest"], 9);
  EXPECT_EQ(json["last_progress"]["value"], 256);
  ASSERT_EQ(json["stray_lines"].size(), 1u);
  // The control byte comes back unchanged, since JSON can carry it as an escape. The \x escape
  // ends before the 'g', which is no hexadecimal digit.
  EXPECT_EQ(json["stray_lines"][0]["text"], "\x02garbage");
}

TEST(ResultsFiles, EachReportOfATestNumberKeepsItsOwnDetails) {
  // Test 1 is reported twice: first with failures at 3 and 5, then with one at 7. Every
  // failure is a known flake.
  const RunModel model = model_of(
      {"Hello world!", "Subtest 3 failed in gxtest/tev.cpp on line 1: Got 1, expected 2",
       "Subtest 5 failed in gxtest/tev.cpp on line 1: Got 1, expected 3",
       "Test 1 failed (10 subtests, 2 failures)",
       "Subtest 7 failed in gxtest/tev.cpp on line 1: Got 4, expected 2",
       "Test 1 failed (10 subtests, 1 failures)", "Shutting down..."});
  std::string error;
  // The star covers all subtests of test 1, so the three failures are flakes and the run can count
  // as passed.
  const auto known = parse_expectations("flake 1 *\n", "known.txt", error);
  ASSERT_TRUE(known) << error;
  const auto finished =
      report_of(model, ExitStatus::Passed, "passed: no unexpected outcomes", &*known);
  RunReport& report = finished->report;

  const nlohmann::json json = json_round_trip(report);
  ASSERT_EQ(json["tests"].size(), 2u);
  // Both entries have the number 1, so details looked up by test number would be the same for
  // both. The differing counts, 2 for the first report and 1 for the second, show that outcomes,
  // triage and diagnosis belong to the position in the list.
  for (const auto& [index, failures] : {std::pair{0, 2}, std::pair{1, 1}}) {
    const auto& test = json["tests"][index];
    EXPECT_EQ(test["outcomes"]["flakes"], failures) << index;
    EXPECT_EQ(test["triage"]["failures"], failures) << index;
    EXPECT_EQ(test["diagnosis"]["failures"], failures) << index;
  }

  const pugi::xml_document junit = junit_round_trip(report);
  // A test whose failures are all flakes becomes a skipped testcase and not a failed one. The two
  // names also differ by their own counts, with the plural only for 2.
  std::vector<std::string> skipped;
  for (const pugi::xml_node testcase :
       junit.child("testsuites").child("testsuite").children("testcase")) {
    if (testcase.child("skipped")) skipped.push_back(testcase.attribute("name").value());
  }
  EXPECT_EQ(skipped, (std::vector<std::string>{"Test 1: 2 flakes", "Test 1: 1 flake"}));
}

TEST(JunitResults, OneSuiteOneCasePerTestFailuresInTheText) {
  const RunModel model = model_of(failing_run);
  const pugi::xml_document document =
      junit_round_trip(report_of(model, ExitStatus::ChecksFailed, "failed checks")->report);
  const pugi::xml_node suites = document.child("testsuites");
  ASSERT_TRUE(suites);
  ASSERT_EQ(std::distance(suites.children("testsuite").begin(), suites.children("testsuite").end()),
            1);
  const pugi::xml_node suite = suites.child("testsuite");
  // The suite counts tests, not subtests: two subtests failed, both in test 1, so `failures` is 1.
  EXPECT_EQ(suite.attribute("tests").as_int(), 2);
  EXPECT_EQ(suite.attribute("failures").as_int(), 1);
  EXPECT_EQ(suite.attribute("errors").as_int(), 0);
  // With its zone: UTC.
  EXPECT_STREQ(suite.attribute("timestamp").value(), "2024-05-01T12:00:00.000Z");
  // The nodes are handles into `document`, which therefore has to stay in scope while they are
  // used.
  std::vector<pugi::xml_node> cases(suite.children("testcase").begin(),
                                    suite.children("testcase").end());
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_STREQ(cases[0].attribute("name").value(), "Test 1");
  EXPECT_STREQ(cases[1].attribute("name").value(), "Test 2");
  EXPECT_FALSE(cases[1].child("failure"));
  const pugi::xml_node failure = cases[0].child("failure");
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure.attribute("message").value(), "2 of 63489 subtests failed");
  // The triage line first: subtest 3 is a sweep check one below, the other no known shape.
  EXPECT_EQ(std::string(failure.text().get()),
            "Triage: 2 failures; by check: other 1, sweep 1; by difference: -1 1\n"
            "Subtest 3 failed in gxtest/tev.cpp on line 100: Got 5, expected 6\n"
            "Subtest 2050 failed in gxtest/tev.cpp on line 200: Mismatch <a> & \"b\" \\x01 \\xff");
}

// 3/8 of 255 is 95.625, so rounding down gives the 95 of both messages where 96 is expected. Two
// failures are thin evidence, which is why the message says "consistent with" and adds how few
// checks support it.
TEST(ResultsFiles, ANamedMistakeComesWithItsSentenceInJunitsMessageAndTheJson) {
  // V3_8 read as 95 by both selectors (checks 6 and 38 of the konst test).
  const RunModel model = model_of({
      "Hello world!",
      "Test 1 passed (63489 subtests)",
      "Subtest 6 failed in gxtest/tev.cpp on line 258: konst test failed; actual 95, expected 96",
      "Subtest 38 failed in gxtest/tev.cpp on line 258: konst test failed; actual 95, expected 96",
      "Test 2 failed (65 subtests, 2 failures)",
      "Shutting down...",
  });
  const auto finished = report_of(model, ExitStatus::ChecksFailed, "failed checks");
  const pugi::xml_document junit = junit_round_trip(finished->report);
  const pugi::xml_node test2 =
      junit.child("testsuites").child("testsuite").find_child_by_attribute("testcase", "name", "Test 2");
  EXPECT_STREQ(test2.child("failure").attribute("message").value(),
               "2 of 65 subtests failed; consistent with \"konst 3/8 rounds down\": 2 of 2 "
               "failures (only 2 checks support it); \"konst 3/8 rounds down\": the konst "
               "selector V3_8 gives 95 instead of 96");
  const nlohmann::json json = json_round_trip(finished->report);
  // Index 1 is the second entry in order of arrival, here test 2.
  const nlohmann::json& explained = json["tests"][1]["diagnosis"]["explained"];
  ASSERT_EQ(explained.size(), 1u) << json["tests"][1]["diagnosis"];
  EXPECT_EQ(explained[0]["what"],
            nlohmann::json::parse(R"([["the konst selector V3_8 gives 95 instead of 96"]])"));
  EXPECT_EQ(explained[0]["consistent_only"], true);
}

// What replaying the recorded run said stands beside the diagnosis in the summary, JUnit's
// <failure> message and the page; a run not recorded says nothing of it.
TEST(ResultsFiles, TheReplaysWordsStandBesideTheDiagnosisOnlyWhenTheRunWasReplayed) {
  // The lines are the same as in the test above, so the diagnosis text is known and only the
  // replay's words can differ.
  const RunModel model = model_of({
      "Hello world!",
      "Test 1 passed (63489 subtests)",
      "Subtest 6 failed in gxtest/tev.cpp on line 258: konst test failed; actual 95, expected 96",
      "Subtest 38 failed in gxtest/tev.cpp on line 258: konst test failed; actual 95, expected 96",
      "Test 2 failed (65 subtests, 2 failures)",
      "Shutting down...",
  });
  const auto finished = report_of(model, ExitStatus::ChecksFailed, "failed checks");
  const std::string line = "confirmed: the reference GPU with \"konst 3/8 rounds down\" gives "
                           "this GPU's output on every copy (127,043)";
  // The confirmation is set on a copy of the analysis. finished->report keeps the analysis without
  // it and serves as the counterexample, so the two cases differ in nothing else that these checks
  // look at.
  RunAnalysis replayed = finished->analysis;
  replayed.confirmation = ReplayConfirmation{true, {"konst_three_eighths_off_by_one"}, line};
  // Built by hand and not by report_of(), which would make an analysis of its own. Status and
  // outcome have to be set again for the same reason; the address and times stay at their
  // defaults.
  RunReport report(model, finished->classification, replayed);
  report.exit_status = ExitStatus::ChecksFailed;
  report.outcome = "failed checks";
  const std::string diagnosis_message =
      "2 of 65 subtests failed; consistent with \"konst 3/8 rounds down\": 2 of 2 failures (only 2 "
      "checks support it); \"konst 3/8 rounds down\": the konst selector V3_8 gives 95 instead "
      "of 96";
  const struct {
    const RunReport* report;
    const char* replay;  // the confirmation's words, or nullptr
  } cases[] = {{&report, "Replay: "}, {&finished->report, nullptr}};
  for (const auto& c : cases) {
    const std::string expected_line = c.replay ? std::string(c.replay) + line : "";
    std::ostringstream summary;
    print_end_summary(summary, *c.report);
    // After the diagnosis, before the run's facts.
    const std::string words = c.replay ? "\n  Replay: " + line + "\nRun time " : "Replay";
    EXPECT_EQ(summary.str().find(words) != std::string::npos, c.replay != nullptr) << summary.str();
    const pugi::xml_document junit = junit_round_trip(*c.report);
    const pugi::xml_node test2 = junit.child("testsuites").child("testsuite").find_child_by_attribute(
        "testcase", "name", "Test 2");
    // The words are joined to the message with "; " only when there are any, so an ordinary run's
    // message ends without a stray separator.
    EXPECT_EQ(test2.child("failure").attribute("message").value(),
              diagnosis_message + (c.replay ? "; " + expected_line : ""));
    const std::string page = results_page(*c.report);
    const std::size_t diagnosis = page.find("<h2>Diagnosis</h2>");
    const std::size_t replay = page.find("<p id=\"replay-confirmation\"");
    ASSERT_NE(diagnosis, std::string::npos);
    // The run without a replay is done after these checks: the positions compared below exist only
    // when the paragraph does. In the JSON the key is expected to be null.
    if (!c.replay) {
      EXPECT_EQ(replay, std::string::npos);
      EXPECT_EQ(page.find("Replay:"), std::string::npos);
      EXPECT_TRUE(json_round_trip(*c.report)["replay_confirmation"].is_null());
      continue;
    }
    // In the diagnosis, before the first unexpected failures.
    ASSERT_NE(replay, std::string::npos);
    EXPECT_GT(replay, diagnosis);
    EXPECT_LT(replay, page.find("<section id=\"first-failures\">"));
    // The 4 is the length of "</p>", so the substring is the whole paragraph with its closing tag.
    // The quotes and the apostrophe of the line must arrive as entities.
    EXPECT_EQ(page.substr(replay, page.find("</p>", replay) + 4 - replay),
              "<p id=\"replay-confirmation\" class=\"confirmed\"><strong>Replay:</strong> "
              "confirmed: the reference GPU with &quot;konst 3/8 rounds down&quot; gives this "
              "GPU&#39;s output on every copy (127,043)</p>");
  }
}

TEST(JunitResults, AnUnfinishedRunIsAnError) {
  // Stream cut after test 1 closed: the run itself gets an error testcase.
  const RunModel between = model_of({"Hello world!", "Test 1 passed (63489 subtests)"});
  const pugi::xml_document first =
      junit_round_trip(report_of(between, ExitStatus::Incomplete, "incomplete: cut")->report);
  const pugi::xml_node suite = first.child("testsuites").child("testsuite");
  EXPECT_EQ(suite.attribute("tests").as_int(), 2);
  EXPECT_EQ(suite.attribute("errors").as_int(), 1);
  const pugi::xml_node run = suite.find_child_by_attribute("testcase", "name", "Run");
  EXPECT_STREQ(run.child("error").attribute("message").value(), "incomplete: cut");

  // Stream cut inside test 1: that test carries the error and its failures so far.
  const RunModel inside = model_of({"Hello world!", "Subtest 9 failed in t.cpp on line 1: m"});
  const pugi::xml_document second =
      junit_round_trip(report_of(inside, ExitStatus::InactivityTimeout, "inactivity timeout")->report);
  const pugi::xml_node suite2 = second.child("testsuites").child("testsuite");
  EXPECT_EQ(suite2.attribute("tests").as_int(), 1);
  EXPECT_EQ(suite2.attribute("errors").as_int(), 1);
  const pugi::xml_node error = suite2.child("testcase").child("error");
  EXPECT_STREQ(error.attribute("type").value(), "incomplete");
  EXPECT_EQ(std::string(error.text().get()), "Subtest 9 failed in t.cpp on line 1: m");
}

// Of the two progress lines the later one counts. It tells only how far the test had come when it
// was sent, so the sum is worded as "at least".
TEST(JunitResults, ATestCutShortSaysHowFarItGot) {
  const RunModel model = model_of({"Hello world!", "Subtest 9 failed in t.cpp on line 1: m",
                                   "progress: 0", "progress: 7a00"});
  const pugi::xml_document document =
      junit_round_trip(report_of(model, ExitStatus::Incomplete, "incomplete")->report);
  const pugi::xml_node error =
      document.child("testsuites").child("testsuite").child("testcase").child("error");
  // 2047 sweep checks and 0x7a00 = 31232 random iterations were done.
  EXPECT_STREQ(error.attribute("message").value(),
               "incomplete: cut off after at least 33279 subtests (progress 7a00: 31232 of 61440 "
               "random iterations), 1 failure received");
}

TEST(JunitResults, FailuresBeyondTheLimitAreMarkedAsTruncated) {
  KeepLimits limits;
  // Only the first failure line is kept; the second is still counted. The files then have to
  // report 2 failures while they can list just 1.
  limits.failures = 1;
  RunModel model(limits);
  for (const char* line : {"Hello world!", "Subtest 1 failed in t.cpp on line 1: kept",
                           "Subtest 2 failed in t.cpp on line 1: dropped",
                           "Test 1 failed (2 subtests, 2 failures)", "Shutting down..."}) {
    model.add_line(line, 0);
  }
  const auto finished = report_of(model, ExitStatus::ChecksFailed, "failed");
  const RunReport& report = finished->report;
  const pugi::xml_document document = junit_round_trip(report);
  const pugi::xml_node suite = document.child("testsuites").child("testsuite");
  // The test sent no stray lines, but the sentence names them all the same, with a count of 0.
  EXPECT_STREQ(suite.child("properties").find_child_by_attribute("property", "name", "truncated")
                   .attribute("value").value(),
               "1 failure lines and 0 stray lines were counted but not kept");
  // The triage sees only the kept failure and says 1, whereas the message checked below uses the
  // full count, "2 of 2". The closing line of the text accounts for the difference.
  EXPECT_EQ(std::string(suite.child("testcase").child("failure").text().get()),
            "Triage: 1 failure: check=other\n"
            "Subtest 1 failed in t.cpp on line 1: kept\n... and 1 more failure lines, counted but "
            "not kept (truncated)");
  EXPECT_STREQ(suite.child("testcase").child("failure").attribute("message").value(),
               "2 of 2 subtests failed");
  const nlohmann::json json = json_round_trip(report);
  EXPECT_EQ(json["truncated"], true);
  EXPECT_EQ(json["failures_dropped"], 1);
  EXPECT_EQ(json["tests"][0]["failures_truncated"], true);
  // `failure_count` is the number received and `failures` the list that was kept;
  // `failures_truncated` tells a reader that the two differ on purpose.
  EXPECT_EQ(json["tests"][0]["failure_count"], 2);
  EXPECT_EQ(json["tests"][0]["failures"].size(), 1u);
}

TEST(ResultsFiles, TestsBeyondTheLimitAreCountedInEveryFile) {
  KeepLimits limits;
  // Test 3 goes over the limit and its failure goes with it: the failure counts as dropped
  // although the limit on failures was not touched.
  limits.tests = 2;
  RunModel model(limits);
  for (const char* line : {"Hello world!", "Test 1 passed (1 subtests)", "Test 2 passed (1 subtests)",
                           "Subtest 1 failed in t.cpp on line 1: beyond",
                           "Test 3 failed (1 subtests, 1 failures)", "Shutting down..."}) {
    model.add_line(line, 0);
  }
  const auto finished = report_of(model, ExitStatus::ChecksFailed, "failed checks");
  const RunReport& report = finished->report;
  // Shared by the JUnit property and the page, which continue it differently. The end summary says
  // "unexpected lines" where this says "stray lines", so its text is written out in full below.
  const std::string not_kept = "1 test beyond the limit of 2, 1 failure lines and 0 stray lines";

  const nlohmann::json json = json_round_trip(report);
  EXPECT_EQ(json["truncated"], true);
  EXPECT_EQ(json["failures_dropped"], 1);
  EXPECT_EQ(json["counts"]["failures"], 1);
  // The failure's details are gone, but it must still count as unexpected, or a run cut by the
  // limit could look better than it was.
  EXPECT_EQ(json["counts"]["unexpected_failures"], 1);
  EXPECT_EQ(json["tests"].size(), 2u);
  // Compared as a whole object, so an extra or missing key fails too. `open` is false because test
  // 3 did send its summary line.
  EXPECT_EQ(json["tests_beyond_limit"],
            nlohmann::json({{"limit", 2}, {"count", 1}, {"failed", 1}, {"open", false},
                            {"subtests", 1}, {"failures", 1}}));
  EXPECT_TRUE(json["stray_lines"].empty());

  const pugi::xml_document junit = junit_round_trip(report);
  const pugi::xml_node suite = junit.child("testsuites").child("testsuite");
  EXPECT_EQ(std::string(suite.child("properties")
                            .find_child_by_attribute("property", "name", "truncated")
                            .attribute("value")
                            .value()),
            not_kept + " were counted but not kept");
  // The two kept tests plus one testcase that stands for those beyond the limit. That case carries
  // a failure, since a test in it failed, which is what makes `failures` 1.
  EXPECT_EQ(suite.attribute("tests").as_int(), 3);
  EXPECT_EQ(suite.attribute("failures").as_int(), 1);
  EXPECT_STREQ(suite.find_child_by_attribute("testcase", "name", "1 test beyond the limit of 2")
                   .child("failure")
                   .attribute("message")
                   .value(),
               "1 FAILED, 1 failure (counted, not kept: unexpected)");

  const std::string page = results_page(report);
  EXPECT_NE(page.find("<dt>Truncated</dt><dd>" + not_kept + " counted but not kept</dd>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr class=\"beyond-limit\"><td>1 test beyond the limit of 2 (counted, not "
                      "kept)</td><td>1 FAILED, 1 failure</td><td class=\"number\">1</td>"),
            std::string::npos);

  std::ostringstream summary;
  print_end_summary(summary, report);
  // One search for four consecutive lines checks their order as well: the note on the tests beyond
  // the limit follows the last kept test, and the truncation line comes after it.
  EXPECT_NE(summary.str().find("  Test 2: passed, 1 subtest, 0 failures\n"
                               "  1 more test beyond the limit of 2, counted but not kept: 1 "
                               "FAILED, 1 failure\n"
                               "Truncated: 1 test beyond the limit of 2, 1 failure lines and 0 "
                               "unexpected lines were counted but not kept\n"),
            std::string::npos)
      << summary.str();
}

TEST(JsonResults, CarryTheFormatVersionOutcomesAndTriage) {
  const RunModel model = model_of(failing_run);
  std::string error;
  // The first entry matches subtest 3 of test 1, and subtest 2050 has no entry, so one failure is
  // expected and one is not. The second entry names subtest 9 of test 2, which passed: an
  // unexpected pass. These give the counts checked below.
  const auto known = parse_expectations("fail 1 3 # rounding\nfail 2 9\n", "known.txt", error);
  ASSERT_TRUE(known) << error;
  const auto finished = report_of(model, ExitStatus::ChecksFailed, "failed checks", &*known);
  RunReport& report = finished->report;
  // report_of() gets only the parsed entries, so the file name and the number of entries are
  // filled in by hand.
  report.expectations_file = "known.txt";
  report.expectation_entries = 2;
  const nlohmann::json json = json_round_trip(report);
  EXPECT_EQ(json["format"], "tevtest-client results");
  EXPECT_EQ(json["format_version"], 2);
  EXPECT_EQ(json["exit_status_name"], "failed checks");
  EXPECT_EQ(json["counts"], nlohmann::json::parse(R"({"failures": 2, "unexpected_failures": 1,
      "expected_failures": 1, "flakes": 0, "unexpected_passes": 1})"));
  const auto& test1 = json["tests"][0];
  EXPECT_EQ(test1["failures"][0]["outcome"], "expected fail");
  // The reason joins the comment after # with the file name and line that parse_expectations() was
  // given, so a reader can find the entry.
  EXPECT_EQ(test1["failures"][0]["reason"], "known failure: rounding (known.txt line 1)");
  EXPECT_EQ(test1["failures"][1]["outcome"], "fail");
  EXPECT_EQ(test1["outcomes"]["unexpected_failures"], 1);
  EXPECT_EQ(test1["triage"]["failures"], 2);
  EXPECT_EQ(test1["triage"]["fields"][0]["field"], "check");
  // The subtests are given as text, not as a number.
  EXPECT_EQ(json["tests"][1]["unexpected_passes"]["subtests"], "9");
  EXPECT_EQ(json["expectations"]["entries"], 2);
  EXPECT_TRUE(json["attempts"].empty());
}

TEST(HtmlResults, OneSelfContainedPageWithTheRunsNumbers) {
  // The first failure is a full combiner mismatch with its inputs, which the plots are drawn from;
  // the second is markup sent as a message, and the triage counts it as "other".
  const RunModel model = model_of(
      {"Hello world!",
       "Subtest 2194 failed in gxtest/tev.cpp on line 120: Mismatch on a=-92, b=-456, c=-17, "
       "d=0, shift=2 (1), bias=+0.5 (1), op=Subtract (1), clamp=false: expected 131, got 130",
       "Subtest 2300 failed in gxtest/tev.cpp on line 120: <script>alert(1)</script> & more",
       "Test 1 failed (63489 subtests, 2 failures)", "Test 2 passed (65 subtests)",
       "Shutting down..."});
  const std::string page = results_page(report_of(model, ExitStatus::ChecksFailed, "failed checks")->report);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<strong id=\"verdict-word\">FAILED</strong>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"number\">63489</td>"), std::string::npos);
  EXPECT_NE(page.find("2 failures; by check: other 1, random 1"), std::string::npos);
  // Received text is escaped, never markup.
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; more"), std::string::npos);
  // The failures' data holds no markup that could end its script element.
  const std::size_t data = page.find("<script type=\"application/json\" id=\"failure-data\">");
  ASSERT_NE(data, std::string::npos);
  // Skips to the end of the opening tag, so the range holds only the data. A browser does not
  // decode entities inside a script element, so escaping them would not help here; the data must
  // do without any '<', which rules out a "</script>" in a message.
  const std::size_t data_start = page.find('>', data) + 1;
  const std::size_t data_end = page.find("</script>", data_start);
  ASSERT_NE(data_end, std::string::npos);
  EXPECT_EQ(page.substr(data_start, data_end - data_start).find('<'), std::string::npos);
  EXPECT_NE(page.find("\"count\":2,"), std::string::npos);
  // Plots for the combiner failure, and nothing that loads from elsewhere.
  EXPECT_NE(page.find("<svg class=\"plot scatter\""), std::string::npos);
  EXPECT_NE(page.find("<svg class=\"plot histogram\""), std::string::npos);
  for (const char* outside : {"src=", "href=", "@import", "url(", "https://"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

// Every piece of text that comes from the server or the program reaches the page as text.
TEST(HtmlResults, EveryReceivedTextIsEscapedWhereverItAppears) {
  // The four texts try different things: opening an element, closing the surrounding one, ending a
  // CDATA section, and text that already looks escaped. The last must be escaped once more, or the
  // page would show "<already>" instead of the characters received.
  const struct {
    const char* hostile;
    const char* escaped;  // written by hand: <, > and & as entities
  } texts[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"</pre><img src=x onerror=alert(2)>", "&lt;/pre&gt;&lt;img src=x onerror=alert(2)&gt;"},
      {"]]><b>cdata</b>", "]]&gt;&lt;b&gt;cdata&lt;/b&gt;"},
      {"&lt;already&gt; &amp;", "&amp;lt;already&amp;gt; &amp;amp;"},
  };
  const struct {
    const char* place;
    bool in_program_output;
    // A plain function pointer, which lambdas without captures convert to. It builds the server
    // line that carries the text.
    std::string (*line)(const std::string&);
  } places[] = {
      {"failure message", false,
       [](const std::string& text) { return "Subtest 3 failed in gxtest/tev.cpp on line 1: " + text; }},
      {"failure file", false,
       [](const std::string& text) { return "Subtest 3 failed in " + text + " on line 1: Got 1"; }},
      {"stray line", false, [](const std::string& text) { return text; }},
      {"program output", true, [](const std::string&) { return std::string("progress: 0"); }},
  };
  for (const auto& place : places) {
    for (const auto& text : texts) {
      const RunModel model = model_of({"Hello world!", place.line(text.hostile),
                                       "Test 1 failed (9 subtests, 1 failures)", "Shutting down..."});
      const auto finished = report_of(model, ExitStatus::ChecksFailed, "failed checks");
      RunReport& report = finished->report;
      // The program report is added only for this place; in the other cases the text is already in
      // the model.
      if (place.in_program_output) {
        report.program = ProgramReport{};
        report.program->command = "build/bin/tevtest";
        report.program->output = {text.hostile};
      }
      const std::string page = results_page(report);
      // Both checks are needed: the raw text alone would also be absent if the page had dropped
      // it, and the escaped form alone could stand beside an unescaped copy elsewhere.
      EXPECT_EQ(page.find(text.hostile), std::string::npos) << place.place << ": " << text.hostile;
      EXPECT_NE(page.find(text.escaped), std::string::npos) << place.place << ": " << text.hostile;
    }
  }
}

}  // namespace
}  // namespace tevclient

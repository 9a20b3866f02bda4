// The JUnit file for a run with many failures: grouped skipped cases, a failure that shows
// the first failures and counts the rest, the log and the program's output.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "finished_report.h"
#include "tools/decide/classification.h"
#include "tools/decide/expectations.h"
#include "tools/follow/presenter.h"
#include "tools/follow/stream_consumer.h"
#include "tools/report/results_junit.h"
#include "tools/run/run_model.h"
#include "tools/run/run_report.h"

namespace tevclient {
namespace {

// Test 1 fails subtests 1..100 ("Got s, expected 0"), test 2 subtests 1..3.
RunModel junit_many_failures() {
  RunModel model;
  model.add_line("Hello world!", 0);
  // The message repeats the subtest number, so a later check on "Got 63" also proves which subtest
  // a shown line belongs to.
  for (int s = 1; s <= 100; ++s) {
    model.add_line(fmt::format("Subtest {} failed in t.cpp on line 9: Got {}, expected 0", s, s), 0);
  }
  // 200 subtests with 100 failures leaves half of them passing. The unexpected-failure message
  // counts against this 200, not against the failures.
  model.add_line("Test 1 failed (200 subtests, 100 failures)", 1);
  // Each message holds "Konst", which the pattern /Konst/ in write() matches, so one entry covers
  // all three without naming subtest numbers.
  for (int s = 1; s <= 3; ++s) {
    model.add_line(fmt::format("Subtest {} failed in k.cpp on line 4: Konst {}", s, s), 1);
  }
  model.add_line("Test 2 failed (65 subtests, 3 failures)", 2);
  model.add_line("Shutting down...", 2);
  return model;
}

// Looks the case up by its exact name attribute. When nothing matches, pugixml returns an empty
// node, and further child() and attribute() calls on it stay empty instead of crashing, so a
// caller that needs the case asserts the node first.
pugi::xml_node junit_case(const pugi::xml_document& document, const std::string& name) {
  return document.child("testsuites").child("testsuite").find_child_by_attribute(
      "testcase", "name", name.c_str());
}

// Splits at line feeds and copies each piece, so the result doesn't depend on the memory behind
// the view. A final line feed adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives
// three with an empty one in the middle.
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // Without a line feed find() returns npos, which min() turns into the rest of the text, so an
    // unterminated last line is kept.
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    // Steps over the line feed too. The clamp matters for an unterminated last line, where end + 1
    // is past the size and remove_prefix() would be undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Owns what one report is made from and the document it is written to. The pugi nodes a test holds
// are handles into this document, so the Written must outlive them.
struct Written {
  RunModel model = junit_many_failures();
  Expectations known;
  pugi::xml_document document;
};

// Test 1's subtests 1-60 are known failures (two entries), 61-62 flakes, the rest unknown;
// test 2's are all known.
void write(Written& w, const std::string& json_file) {
  std::string error;
  w.known = *parse_expectations(
      "fail 1 1-30 # low\nfail 1 31-60 # high\nflake 1 61-62\nfail 2 /Konst/ # konst\n", "k.txt", error);
  FinishedReport finished(w.model, &w.known);
  RunReport& report = finished.report;
  report.exit_status = ExitStatus::ChecksFailed;
  report.outcome = "failed checks";
  // With an empty name the list stays as it was, which selects the general wording about the
  // --json and --html files in the count line.
  if (!json_file.empty()) report.files_with_every_failure = {json_file};
  // The \x01 is a control character that XML 1.0 can't hold; the system-out check expects it
  // spelled out as a backslash, "x01".
  report.log = "Connected to x\nnot\x01 plain\n";
  report.program = ProgramReport{"prog", "exited with status 0", 0, {}, false, false,
                                 {"prog: starting", "prog: done"}};
  results_to_junit(report, w.document);
}

TEST(JunitGrouped, KnownFailuresAndFlakesAreOneSkippedCasePerTestAndKind) {
  Written w;
  write(w, "r.json");
  const pugi::xml_node suite = w.document.child("testsuites").child("testsuite");
  // Test 1, Test 2, test 1's expected failures and flakes, test 2's expected failures.
  EXPECT_EQ(suite.attribute("tests").as_int(), 5);
  EXPECT_EQ(suite.attribute("skipped").as_int(), 3);
  // Test 1 alone counts as failed, for its subtests 63-100; test 2's three failures all match a
  // known entry.
  EXPECT_EQ(suite.attribute("failures").as_int(), 1);

  // Two entries of 30 subtests each share one case, 30 + 30 = 60, and their reasons are joined
  // with "; " in the message.
  const pugi::xml_node expected = junit_case(w.document, "Test 1: 60 expected failures").child("skipped");
  ASSERT_TRUE(expected);
  EXPECT_STREQ(expected.attribute("message").value(),
               "known failure: low (k.txt line 1); known failure: high (k.txt line 2)");
  const auto lines = text_lines(expected.text().get());
  // Five failures are shown and a sixth line counts the others: 60 - 5 = 55.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Subtest 1 failed in t.cpp on line 9: Got 1, expected 0");
  EXPECT_EQ(lines[4], "Subtest 5 failed in t.cpp on line 9: Got 5, expected 0");
  EXPECT_EQ(lines[5], "... and 55 more not shown; all of them are in r.json");

  const pugi::xml_node flakes = junit_case(w.document, "Test 1: 2 flakes").child("skipped");
  ASSERT_TRUE(flakes);
  // Two flakes fit below the limit of five, so no count line follows them.
  EXPECT_EQ(text_lines(flakes.text().get()).size(), 2u);
  EXPECT_TRUE(junit_case(w.document, "Test 2: 3 expected failures").child("skipped"));
  EXPECT_FALSE(junit_case(w.document, "Test 2").child("failure"));
}

TEST(JunitGrouped, AFailureShowsTheTriageAndTheFirstTwentyThenCountsTheRest) {
  for (const std::string& json : {std::string("r.json"), std::string()}) {
    // Built anew for each pass, so that the second document starts empty and holds nothing of the
    // first.
    Written w;
    write(w, json);
    const pugi::xml_node failure = junit_case(w.document, "Test 1").child("failure");
    ASSERT_TRUE(failure);
    // Among known failures and flakes the unexpected are named: 1-60 are known, 61-62 flakes.
    EXPECT_STREQ(failure.attribute("message").value(),
                 "38 of 200 subtests failed unexpectedly: subtests 63-100");
    const auto lines = text_lines(failure.text().get());
    // One triage line, twenty failures and one count line make 22.
    ASSERT_EQ(lines.size(), 22u) << failure.text().get();
    // The triage counts all 100 failures, known ones and flakes included, unlike the message with
    // its 38.
    EXPECT_TRUE(lines[0].starts_with("Triage: 100 failures")) << lines[0];
    // The known failures and flakes, 1-62, are passed over, so the twenty shown run from 63 to 82
    // and 38 - 20 = 18 remain.
    EXPECT_EQ(lines[1], "Subtest 63 failed in t.cpp on line 9: Got 63, expected 0");
    EXPECT_EQ(lines[20], "Subtest 82 failed in t.cpp on line 9: Got 82, expected 0");
    EXPECT_EQ(lines[21], json.empty() ? "... and 18 more failures not shown; the client's --json "
                                        "and --html files hold them all"
                                      : "... and 18 more failures not shown; all of them are in "
                                        "r.json");
  }
}

TEST(JunitGrouped, SystemOutIsThePlainLogAndSystemErrTheProgramsOutput) {
  Written w;
  write(w, "r.json");
  const pugi::xml_node suite = w.document.child("testsuites").child("testsuite");
  EXPECT_STREQ(suite.child("system-out").text().get(), "Connected to x\nnot\\x01 plain\n");
  EXPECT_STREQ(suite.child("system-err").text().get(), "prog: starting\nprog: done\n");
}

// The log that the files get is the presenter's lines without colour or status line.
TEST(JunitGrouped, ThePresentersLogIsPlain) {
  std::ostringstream out;
  Presenter presenter(out, PresenterStyle::Live);
  presenter.set_colour(true);
  RunModel model;
  StreamConsumer consumer(model, &presenter);
  // The progress line goes in with the rest but must leave no trace in the log expected below.
  consumer.feed("Hello world!\nSubtest 1 failed in t.cpp on line 9: m\nprogress: 0\n"
                "Test 1 failed (5 subtests, 1 failures)\nTest 2 passed (65 subtests)\n", 0.5);
  presenter.end_live();
  // Proves that colour was really on; otherwise a log without colour codes would show nothing.
  ASSERT_NE(out.str().find('\033'), std::string::npos);  // the terminal got colour
  EXPECT_EQ(presenter.log(),
            "Test 1 subtest 1 failed at t.cpp:9: m\nTest 1 FAILED: 5 subtests, 1 failure\n"
            "Test 2 passed: 65 subtests\n");
}

// A spawned program that failed says why in its last lines, at the end of the Run error:
// one that ended before it accepted a connection, and one that ended the run (its GPU
// stopped).
TEST(JunitGrouped, AProgramThatFailedNamesItsReason) {
  // Each row sets the report's fields by hand and gives the whole expected message: the outcome,
  // "; it said: " and the program's last lines joined with " / ". The first row has four lines and
  // expects the last three, so "p: one" is dropped; the second has a single line and no separator.
  const struct {
    bool connected;
    ExitStatus status;
    const char* outcome;
    ProgramReport program;
    const char* message;
  } cases[] = {
      {false, ExitStatus::ProgramFailed,
       "program failed: p exited with status 2 before accepting a connection",
       ProgramReport{"p", "exited with status 2", 2, {}, false, true,
                     {"p: one", "p: two", "p: three", "p: unknown fault in \"nonsense\""}},
       "program failed: p exited with status 2 before accepting a connection; it said: "
       "p: two / p: three / p: unknown fault in \"nonsense\""},
      {true, ExitStatus::Incomplete, "incomplete: the stream ended before \"Shutting down...\"",
       ProgramReport{"p", "exited with status 3", 3, {}, false, true,
                     {"tevtest: the GPU raised no interrupt for 3 s"}},
       "incomplete: the stream ended before \"Shutting down...\"; it said: "
       "tevtest: the GPU raised no interrupt for 3 s"},
  };
  for (const auto& c : cases) {
    // The model gets no lines, so the expected message has to come from the outcome and the
    // program's report.
    const RunModel model;
    FinishedReport finished(model);
    RunReport& report = finished.report;
    report.connected = c.connected;
    report.exit_status = c.status;
    report.outcome = c.outcome;
    report.program = c.program;
    pugi::xml_document document;
    results_to_junit(report, document);
    // The problem is expected as an error in a case named "Run", not as a failure of a numbered
    // test.
    EXPECT_STREQ(junit_case(document, "Run").child("error").attribute("message").value(), c.message);
  }
}

}  // namespace
}  // namespace tevclient

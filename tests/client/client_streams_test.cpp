// The client executable against scripted console streams.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "client_run.h"
#include "scripted_server.h"

namespace tevclient::testing_support {
namespace {

// Plays scripted console streams to the built client over a loopback connection and checks what
// comes out: exit status, printed text and the JSON, JUnit and HTML files. Each streaming test
// starts a ScriptedServer first, because the client needs its address, and keeps it alive until
// the client has returned. The table in stream_cases covers how a stream is judged; the single
// tests after it cover timeouts, raw output, result files, baselines and bad command lines. They
// share three_failures, two failures in test 1 and one in test 2, whose order matters to the tests
// that index or erase by position.
const std::vector<ScriptedFailure> three_failures = {
    {1, 3, "gxtest/tev.cpp", 100, "Got 5, expected 6"},
    {1, 2050, "gxtest/tev.cpp", 200, "Mismatch on a=-3, b=7, c=1, d=0"},
    {2, 7, "gxtest/konst.cpp", 50, "Konst 2: got 12, expected 13"},
};

// The stream cut into pieces at odd places, a few milliseconds apart.
std::vector<ScriptStep> in_pieces(const std::string& stream) {
  // The size grows by size * 3 + 11, giving pieces of 7, 32, 107, 332 and so on. Cuts therefore
  // fall at bytes 7, 39, 146 and 478, unrelated to line ends, so the client has to join lines
  // across reads. The step adds the old size to the position before the size grows; in the other
  // order bytes would be skipped. An empty stream gives no steps.
  std::vector<ScriptStep> steps;
  for (std::size_t at = 0, size = 7; at < stream.size(); at += size, size = size * 3 + 11) {
    // For the last piece substr stops at the end of the stream, so the size may run past it.
    steps.push_back({stream.substr(at, size), 3});
  }
  return steps;
}

// One row of the table: what the server sends, and what the client must then return and print.
struct StreamCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold just
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // Steps are sent in order and need not match lines: a line may span several steps, and one step
  // may hold a whole run. An empty script sends nothing at all.
  std::vector<ScriptStep> script;
  // 0 is passed, 1 failed checks, 2 incomplete. Failures outrank a run of the wrong shape: a
  // failing test 1001 gives 1 where a passing one gives 2. They do not outrank a report that broke
  // off: CutInTheRandomPhase has a failure and still gives 2, as does CutOffBeyondTheLimit, where
  // test 1001 never closes.
  int status;
  std::vector<std::string> shown;  // each must appear in the client's output
};

// The greeting and tests 1 to 1000, each passing its one subtest: as many as the client keeps.
std::string thousand_tests() {
  // The closing line is left off so that a case can add test 1001 and its own ending. The count
  // has to equal the client's limit: with fewer tests here, test 1001 would be kept and the cases
  // beyond the limit would no longer reach it.
  std::string stream = "Hello world!\n";
  for (int test = 1; test <= 1000; ++test) {
    stream += "Test " + std::to_string(test) + " passed (1 subtests)\n";
  }
  return stream;
}

// Builds the rows, from whole runs through cut streams to the limits on tests and line length.
// Expected texts often span several lines in one string, which also fixes their order and that
// nothing comes between them. Progress values in the stream are hexadecimal: ef00 is 14 * 4096 +
// 15 * 256 = 61184, one step of 256 short of 61440. Totals add up over the tests, as in AllPassed:
// 63489 + 65 = 63554.
std::vector<StreamCase> stream_cases() {
  // The zero byte is added as a string of length 1, since a literal starting with it would convert
  // to an empty string. The client must print such bytes escaped, so that a stray colour sequence
  // cannot reach the terminal.
  const std::string garbage = std::string(1, '\0') + "\xff\x1b[31m\x01 not a report line";
  return {
      {"AllPassed",
       {{run_stream({})}},
       0,
       {"Connected to 127.0.0.1:", "Test 1 passed: 63489 subtests\n", "Test 2 passed: 65 subtests\n",
        "  Test 1: passed, 63489 subtests, 0 failures\n",
        "Result: passed: 2 tests, 63554 subtests (exit status 0)\n"}},
      {"FailuresCountedAndPlaced",
       {{run_stream(three_failures)}},
       1,
       {"Test 1 subtest 3 failed at gxtest/tev.cpp:100: Got 5, expected 6\n",
        "Test 1 subtest 2050 failed at gxtest/tev.cpp:200: Mismatch on a=-3, b=7, c=1, d=0\n",
        "Test 2 subtest 7 failed at gxtest/konst.cpp:50: Konst 2: got 12, expected 13\n",
        "Test 1 FAILED: 63489 subtests, 2 failures\n", "Test 2 FAILED: 65 subtests, 1 failure\n",
        "  Test 2: FAILED, 65 subtests, 1 failure\n",
        "Result: failed checks: 3 failures in test 1, 2 (exit status 1)\n"}},
      {"ArrivingInPieces", in_pieces(run_stream(three_failures)), 1,
       {"Test 1 subtest 2050 failed at gxtest/tev.cpp:200: Mismatch on a=-3, b=7, c=1, d=0\n",
        "Result: failed checks: 3 failures in test 1, 2 (exit status 1)\n"}},
      // The summary's word decides, whatever its counts say.
      {"ASummaryThatSaysFailedWithNoFailure",
       {{"Hello world!\nprogress: 0\nTest 1 failed (2050 subtests, 0 failures)\n"
         "Test 2 passed (65 subtests)\nShutting down...\n"}},
       1,
       {"Test 1 FAILED: 2050 subtests, 0 failures\n",
        "  note: the summary says \"failed\" but counts no failure\n",
        "Result: failed checks: test 1 said \"failed\" but counted no failure (exit status 1)\n"}},
      // Beside a failure that was seen, the word alone is named apart from the count.
      {"ASummaryThatSaysFailedBesideAFailure",
       {{"Hello world!\nprogress: 0\nTest 1 failed (2050 subtests, 0 failures)\n"
         "Subtest 7 failed in gxtest/konst.cpp on line 50: Konst 2: got 12, expected 13\n"
         "Test 2 failed (65 subtests, 1 failures)\nShutting down...\n"}},
       1,
       {"Result: failed checks: 1 failure in test 2, test 1 said \"failed\" but counted no "
        "failure (exit status 1)\n"}},
      {"NoGreeting",
       {{run_stream({}).substr(std::string("Hello world!\n").size())}},
       2,
       {"Result: incomplete: the program never greeted (no \"Hello world!\"); last test seen: 2 "
        "(closed), last progress: ef00 (61184 of 61440) in test 1 (exit status 2)\n"}},
      {"TheKonstTestLeftOut",
       {{"Hello world!\nprogress: 0\nTest 1 passed (2050 subtests)\nShutting down...\n"}},
       2,
       {"Result: incomplete: not a whole run of the program: the program reports test 1 and then "
        "test 2, not test 1 (exit status 2)\n"}},
      {"CutBeforeTheClosingLine",
       {{run_stream({}, false)}},
       2,
       {"Result: incomplete: the stream ended before \"Shutting down...\"; last test seen: 2 "
        "(closed), last progress: ef00 (61184 of 61440) in test 1 (exit status 2)\n"}},
      {"CutInTheRandomPhase",
       {{"Hello world!\nSubtest 9 failed in gxtest/tev.cpp on line 1: m\nprogress: 0\n"
         "progress: 100\n"}},
       2,
       {"Test 1 subtest 9 failed at gxtest/tev.cpp:1: m\n",
        "last test seen: 1 (in progress, 1 failure so far), last progress: 100 (256 of 61440) in "
        "test 1 (exit status 2)\n",
        // The sweep's 2047 checks and 256 random iterations are behind it.
        "  Test 1: INCOMPLETE after at least 2303 subtests (progress 100: 256 of 61440 random "
        "iterations), 1 failure so far\n"}},
      {"CutMidLine",
       {{"Hello world!\nTest 1 passed (63489 subtests)\nTest 2 pas"}},
       2,
       {"Unexpected line: \"Test 2 pas\" (the stream ended inside this line)\n",
        "last test seen: 1 (closed)"}},
      {"NothingSent", {}, 2, {"Result: incomplete: the stream ended before \"Shutting down...\"; "
                              "nothing was received: the program there accepted nothing, or is "
                              "serving another client (exit status 2)\n"}},
      // Bytes came, but never a whole line: not "nothing".
      {"CutInsideTheFirstLine",
       {{"Hel"}},
       2,
       {"Unexpected line: \"Hel\" (the stream ended inside this line)\n",
        "Result: incomplete: the stream ended before \"Shutting down...\"; no whole line was "
        "received (exit status 2)\n"}},
      {"ClosingLineWithoutTests",
       {{"Hello world!\nShutting down...\n"}},
       2,
       {"incomplete: the program said goodbye without reporting any test"}},
      // Each report of test 1 has its own verdict; the second one's failure is named.
      {"ATestNumberReportedAgain",
       {{"Hello world!\nTest 1 passed (10 subtests)\nTest 1 failed (10 subtests, 1 failures)\n"
         "Shutting down...\n"}},
       1,
       {"  Test 1: passed, 10 subtests, 0 failures\n  Test 1: FAILED, 10 subtests, 1 failure\n",
        "Result: failed checks: 1 failure in test 1 (exit status 1)\n"}},
      // Test 1001 is beyond the limit of 1,000 tests kept: counted, and its failure counts.
      {"AFailingTestBeyondTheLimit",
       {{thousand_tests() + "Subtest 1 failed in gxtest/tev.cpp on line 120: beyond the limit\n"
                            "Test 1001 failed (1 subtests, 1 failures)\nShutting down...\n"}},
       1,
       {"Test 1001 subtest 1 failed at gxtest/tev.cpp:120: beyond the limit\n",
        "Test 1001 FAILED: 1 subtest, 1 failure (beyond the limit of 1000 tests: counted, not "
        "kept)\n",
        "  Test 1000: passed, 1 subtest, 0 failures\n"
        "  1 more test beyond the limit of 1000, counted but not kept: 1 FAILED, 1 failure\n"
        "Truncated: 1 test beyond the limit of 1000, 1 failure lines and 0 unexpected lines were "
        "counted but not kept\n",
        "Result: failed checks: 1 failure in 1 test beyond the limit of 1000 (exit status 1)\n"}},
      {"APassingTestBeyondTheLimit",
       {{thousand_tests() + "Test 1001 passed (5 subtests)\nShutting down...\n"}},
       2,
       {"Test 1001 passed: 5 subtests, 0 failures (beyond the limit of 1000 tests: counted, not "
        "kept)\n",
        "  1 more test beyond the limit of 1000, counted but not kept: 1 passed, 0 failures\n"
        "Truncated: 1 test beyond the limit of 1000, 0 failure lines and 0 unexpected lines were "
        "counted but not kept\n",
        "Result: incomplete: not a whole run of the program: the program reports test 1 and "
        "then test 2, not test 1, 2, 3, 4, ... (exit status 2)\n"}},
      {"CutOffBeyondTheLimit",
       {{thousand_tests() + "Subtest 1 failed in gxtest/tev.cpp on line 120: m\nShutting down...\n"}},
       2,
       {"  1 more test beyond the limit of 1000, counted but not kept: 1 INCOMPLETE, 1 failure\n",
        "Result: incomplete: test 1001 never closed; last test seen: 1001 (in progress, beyond the "
        "limit of 1000 tests, 1 failure so far), no progress line (exit status 2)\n"}},
      {"GarbageAndAMebibyteLine",
       {{garbage + "\n"}, {std::string(1 << 20, 'x')}, {"\n" + run_stream({})}},
       2,
       {"Unexpected line: \"\\x00\\xff\\x1b[31m\\x01 not a report line\"\n",
        "Unexpected line: \"" + std::string(300, 'x') + "...\" (1048576 bytes, cut to 65536)\n",
        "2 unexpected lines received\n",
        "Result: incomplete: not a whole run of the program: \"Hello world!\" came as line 2, "
        "not as the first (exit status 2)\n"}},
  };
}

class ClientStreams : public testing::TestWithParam<StreamCase> {};

// Runs one row with no options but the address; run_client adds the overall timeout, so a client
// that hangs ends with a status no row expects.
TEST_P(ClientStreams, ExitStatusAndOutput) {
  const StreamCase& c = GetParam();
  // Must be there before the client starts, as its address is the client's argument, and must
  // outlive the run.
  ScriptedServer server(c.script);
  const ClientRun run = run_client({server.address()});
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  for (const std::string& text : c.shown) {
    // The message quotes the first 20,000 bytes at most, because the rows with a thousand tests
    // print at least one line for each.
    EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\nin:\n"
                                                     << run.out.substr(0, 20000);
  }
  // Not a terminal: no status line redrawn in place.
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

// The lambda names each test after its row, as in
// Scripted/ClientStreams.ExitStatusAndOutput/AllPassed, instead of by a bare index.
INSTANTIATE_TEST_SUITE_P(Scripted, ClientStreams, testing::ValuesIn(stream_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientTimeouts, APeerThatStopsSendingGivesTheInactivityStatus) {
  // HoldOpen matters here: if the connection closed after the script, the stream would have ended
  // and the status would be 2, not 3.
  ScriptedServer server({{"Hello world!\nprogress: 0\nprogress: 100\n"}}, AfterScript::HoldOpen);
  const std::string json = scratch_directory() + "/run.json";
  const ClientRun run =
      run_client({server.address(), "--inactivity-timeout", "0.3", "--json", json});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_NE(run.out.find("Result: inactivity timeout: nothing arrived for 0.3s; last test seen: "
                         "1 (in progress, 0 failures so far), last progress: 100"),
            std::string::npos)
      << run.out;
  // What arrived is still written.
  const auto results = nlohmann::json::parse(read_file(json));
  // The file must agree with the process's own exit status, even though the run was broken off.
  EXPECT_EQ(results["exit_status"], 3);
  // No summary line for test 1 ever came, so it is neither passed nor failed.
  EXPECT_EQ(results["tests"][0]["verdict"], "incomplete");
  // The stream said "progress: 100" in hexadecimal, which the file holds as the number 256.
  EXPECT_EQ(results["last_progress"]["value"], 256);
}

TEST(ClientTimeouts, ARunThatGoesOnTooLongGivesTheOverallStatus) {
  // The peer goes on sending after the greeting, so it is the total time that ends the run and not
  // a silence.
  ScriptedServer server({{"Hello world!\n"}}, AfterScript::Trickle);
  // Giving --overall-timeout here keeps run_client from adding its own much longer one.
  const ClientRun run = run_client({server.address(), "--overall-timeout", "0.4"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.out.find("Result: overall timeout after 0.4s;"), std::string::npos) << run.out;
}

// A program busy with another client leaves a second one in its queue, connected and told
// nothing: that is no connection to it.
TEST(ClientGreeting, ConnectedIsSaidOnlyOnceTheGreetingArrives) {
  // Both rounds end with status 2, since neither stream has a closing line; the printed text is
  // what tells them apart.
  for (const bool greeting : {false, true}) {
    // Without the greeting the one step is empty: the client gets a connection but not a byte of
    // data.
    ScriptedServer server({{greeting ? "Hello world!\n" : ""}});
    // The timeout is well above what the script takes, so the end of the stream decides the
    // status; if silence ended the run it would be 3.
    const ClientRun run = run_client({server.address(), "--inactivity-timeout", "5"});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    // Comparing with the flag checks both directions at once: the line must be there with the
    // greeting and absent without it.
    EXPECT_EQ(run.out.find("Connected to " + server.address()) != std::string::npos, greeting)
        << run.out;
    EXPECT_EQ(run.out.find("the program there accepted nothing, or is serving another client") !=
                  std::string::npos,
              !greeting)
        << run.out;
  }
}

TEST(ClientTimeouts, NobodyListeningGivesTheConnectStatus) {
  // A named object, so that it lasts until the client has given up on the address.
  const ReservedPort refusing;
  const std::string address = refusing.address();
  const ClientRun run = run_client({address, "--connect-timeout", "0.2"});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_NE(run.out.find("Result: could not connect to " + address), std::string::npos) << run.out;
}

TEST(ClientRaw, PassesTheStreamThroughByteForByte) {
  // The length 12 is needed because the literal starts with a zero byte, where a plain conversion
  // would stop: two raw bytes, a space, the seven letters of "garbage", then CR and LF.
  const std::string stream =
      std::string("\x00\xff garbage\r\n", 12) + run_stream(three_failures) + "trailing";
  // The first cut, after 7 bytes, falls inside "garbage", so the copy must not depend on whole
  // lines.
  ScriptedServer server(in_pieces(stream));
  const ClientRun run = run_client({"--address", server.address(), "--raw"});
  // Equality also proves that the client adds nothing of its own to standard output with --raw;
  // its result line is looked for in standard error below.
  EXPECT_EQ(run.out, stream);
  // The verdict is still decided (the stream ended inside "trailing", after the closing line).
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Result: failed checks: 3 failures in test 1, 2"), std::string::npos)
      << run.err;
}

TEST(ClientResults, JunitAndJsonFilesParseAndHoldTheNumbers) {
  ScriptedServer server({{run_stream(three_failures)}});
  const std::string dir = scratch_directory();
  const ClientRun run = run_client(
      {server.address(), "--json", dir + "/run.json", "--junit", dir + "/run.xml"});
  ASSERT_EQ(run.status, 1) << run.out << run.err;

  const auto json = nlohmann::json::parse(read_file(dir + "/run.json"));
  EXPECT_EQ(json["address"], server.address());
  EXPECT_EQ(json["exit_status"], 1);
  EXPECT_TRUE(json["start_time"].is_string());
  EXPECT_GE(json["duration_seconds"].get<double>(), 0.0);
  // Has to stop the test on a mismatch: the lines below index this array, and on a const JSON
  // value an index past the end is undefined behaviour.
  ASSERT_EQ(json["tests"].size(), 2u);
  EXPECT_EQ(json["tests"][0]["subtests"], 63489);
  EXPECT_EQ(json["tests"][1]["subtests"], 65);
  // Test 1 holds the first two entries of three_failures in stream order, so index 1 below is
  // subtest 2050.
  ASSERT_EQ(json["tests"][0]["failures"].size(), 2u);
  EXPECT_EQ(json["tests"][0]["failures"][1]["subtest"], 2050);
  EXPECT_EQ(json["tests"][0]["failures"][1]["line"], 200);
  EXPECT_EQ(json["tests"][1]["failures"][0]["file"], "gxtest/konst.cpp");
  EXPECT_EQ(json["tests"][1]["failures"][0]["message"], "Konst 2: got 12, expected 13");

  pugi::xml_document junit;
  ASSERT_TRUE(junit.load_file((dir + "/run.xml").c_str()));
  // In pugixml a missing child gives an empty node, whose attributes read as 0 or an empty string.
  // A wrong structure therefore fails the checks below and does not crash them.
  const pugi::xml_node suite = junit.child("testsuites").child("testsuite");
  EXPECT_EQ(suite.attribute("tests").as_int(), 2);
  // Counts failed test cases, not failed subtests: three subtests failed, but in two tests.
  EXPECT_EQ(suite.attribute("failures").as_int(), 2);
  const pugi::xml_node test2 = suite.find_child_by_attribute("testcase", "name", "Test 2");
  EXPECT_STREQ(test2.child("failure").attribute("message").value(), "1 of 65 subtests failed");
  EXPECT_STREQ(test2.child("failure").text().get(),
               "Triage: 1 failure: check=other\n"
               "Subtest 7 failed in gxtest/konst.cpp on line 50: Konst 2: got 12, expected 13");
}

// Records a run as the baseline, then compares two later runs with it, one with a failure less and
// one with a failure more. Each block has its own server, gone before the next one starts.
TEST(ClientBaseline, FixedFailuresPassAndNewOnesFail) {
  const std::string dir = scratch_directory();
  const std::string baseline = dir + "/baseline.json";
  {
    ScriptedServer server({{run_stream(three_failures)}});
    // Status 1 is right here, as nothing is compared yet. The test stops if this fails, because
    // both later blocks read the file.
    ASSERT_EQ(run_client({server.address(), "--json", baseline}).status, 1);
  }
  {
    // The baseline has one failure more than this run: it is fixed, and the run passes.
    std::vector<ScriptedFailure> fewer = three_failures;
    // Removes subtest 2050, the second entry. Subtest 3 of test 1 and subtest 7 of test 2 stay,
    // which gives the "2 still failing, 1 fixed" below.
    fewer.erase(fewer.begin() + 1);
    ScriptedServer server({{run_stream(fewer)}});
    const ClientRun run =
        run_client({server.address(), "--baseline", baseline, "--html", dir + "/run.html"});
    // Two checks still fail in this run, but the baseline has both, so the status is 0.
    EXPECT_EQ(run.status, 0) << run.out;
    // The page names the fixed subtest, not only the count.
    EXPECT_NE(read_file(dir + "/run.html")
                  .find("<tr class=\"fixed\"><td>fixed</td><td>Test 1</td><td class=\"number\">1"
                        "</td><td class=\"subtests\">2050</td></tr>"),
              std::string::npos);
    // The place and message of subtest 2050 can come just from the baseline file, as this run's
    // stream no longer mentions it.
    EXPECT_NE(run.out.find("Regressed: 0\nFixed: 1\n  Test 1: 1 subtest: 2050\n"
                           "    subtest 2050 at gxtest/tev.cpp:200: Mismatch on a=-3, b=7, c=1, d=0\n"
                           "Still failing: 2\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Result: passed: no new failures (2 still failing, 1 fixed)"),
              std::string::npos);
  }
  {
    // A failure that the baseline lacks fails the run; each list shows as many lines per
    // test as --show-failures asks for.
    std::vector<ScriptedFailure> more = three_failures;
    // Subtest 4000 is not in the baseline, so the run has four failures: one regressed and three
    // still failing.
    more.push_back({1, 4000, "gxtest/tev.cpp", 200, "Mismatch on a=9"});
    ScriptedServer server({{run_stream(more)}});
    // The results go to a different file, leaving the baseline as it was recorded.
    const ClientRun run =
        run_client({server.address(), "--baseline", baseline, "--show-failures", "1", "--json",
                    dir + "/now.json"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Regressed: 1\n  Test 1: 1 subtest: 4000\n"
                           "    subtest 4000 at gxtest/tev.cpp:200: Mismatch on a=9\n"
                           "Fixed: 0\nStill failing: 3\n  Test 1: 2 subtests: "),
              std::string::npos)
        << run.out;
    // Test 1 has two failures still failing, 3 and 2050; with one line allowed per test, the other
    // becomes "1 more".
    EXPECT_NE(run.out.find("    ... and 1 more\n"), std::string::npos) << run.out;
    // The JSON file holds the same lists; test 1 has one failure more, so its diagnosis
    // (which counts them) changed, and test 2's did not.
    const auto json = nlohmann::json::parse(read_file(dir + "/now.json"));
    ASSERT_EQ(json["baseline"]["new_failures"].size(), 1u);
    EXPECT_EQ(json["baseline"]["new_failures"][0]["subtest"], 4000);
    ASSERT_EQ(json["baseline"]["diagnosis_changed"].size(), 1u) << json["baseline"];
    EXPECT_EQ(json["baseline"]["diagnosis_changed"][0]["test"], 1);
    EXPECT_NE(json["baseline"]["diagnosis_changed"][0]["before"],
              json["baseline"]["diagnosis_changed"][0]["after"]);
  }
}

// Checks that a bad command line ends with status 7 and a message naming the problem, and that
// --help ends with 0. No server is running, so these must all end before anything is connected.
TEST(ClientUsage, BadCommandLinesAndHelp) {
  // This file is never written. Together with the malformed one below it separates a baseline that
  // cannot be read from one that cannot be parsed: same status, different message.
  const std::string missing = scratch_directory() + "/missing.json";
  const std::string not_json = scratch_directory() + "/bad.json";
  write_file(not_json, "{ not json");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string text;  // in stdout or stderr
  } cases[] = {
      {{"--help"}, 0, "rand() is never seeded"},
      {{"--help"}, 0, "  2  incomplete: "},
      {{"a:b:c"}, 7, "not an address"},
      {{"--bogus"}, 7, "--bogus"},
      {{"--connect-timeout", "-1"}, 7, "--connect-timeout"},
      {{"h1", "--address", "h2"}, 7, "excludes"},
      {{"--baseline", missing}, 7, "cannot read"},
      {{"--baseline", not_json}, 7, "is not valid JSON"},
  };
  for (const auto& c : cases) {
    // Calls run_program directly so that the client gets exactly the listed arguments; run_client
    // would add --overall-timeout to them.
    const ClientRun run = run_program(TEVTEST_CLIENT_PATH, c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_NE((run.out + run.err).find(c.text), std::string::npos)
        << c.args[0] << ": " << run.out << run.err;
  }
}

}  // namespace
}  // namespace tevclient::testing_support

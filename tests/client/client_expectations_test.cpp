// The client executable gating a run on expectations and a baseline, and checking its output
// files before it starts.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "client_run.h"
#include "scripted_server.h"

namespace tevclient::testing_support {
namespace {

// Each entry gives test, subtest, source file, line and message. Test 1 fails at 3 and 2050, test
// 2 at 7; the expected counts in the ClientGate tests are worked out from these three, so a change
// here changes them too. The second message holds "op=Subtract (1)" for the pattern in gate_cases
// to match.
const std::vector<ScriptedFailure> three_kinds_of_failure = {
    {1, 3, "gxtest/tev.cpp", 100, "Got 5, expected 6"},
    {1, 2050, "gxtest/tev.cpp", 200,
     "Mismatch on a=-3, b=7, c=1, d=0, shift=1 (0), bias=+0.5 (1), op=Subtract (1), clamp=false: "
     "expected 4, got 3"},
    {2, 7, "gxtest/tev.cpp", 258, "konst test failed; actual 95, expected 96"},
};

// Keep the order of the fields: the expected values are written as plain braces, so {4, 1, 0, 2}
// means 4 tests, 1 failure, 0 errors and 2 skipped.
struct JunitCounts {
  int tests, failures, errors, skipped;
  bool operator==(const JunitCounts&) const = default;
};

// A missing file, suite or attribute gives -1 instead of 0, as pugixml answers lookups on an
// absent node with an empty one. An absent count therefore cannot pass for a real zero.
JunitCounts junit_counts(const std::string& path) {
  pugi::xml_document document;
  EXPECT_TRUE(document.load_file(path.c_str())) << path;
  const pugi::xml_node suite = document.child("testsuites").child("testsuite");
  return {suite.attribute("tests").as_int(-1), suite.attribute("failures").as_int(-1),
          suite.attribute("errors").as_int(-1), suite.attribute("skipped").as_int(-1)};
}

struct GateCase {
  const char* name;
  // The text of the expectations file, one rule per line: an outcome, a test, then subtests or a
  // /pattern/ for the message, with an optional note after #.
  std::string expectations;
  int status;
  std::string result;
  JunitCounts junit;
};

// The three cases run against the same failures, so only the rules decide the result. In
// OneUnknown, "fail 1 3" covers subtest 3 and "flake 2 7" covers 7, which leaves 2050 as the one
// unexpected failure and gives status 1. In AKnownFailurePassed, "7-8" also claims subtest 8,
// which did not fail, so all three failures are expected and the run still ends with 1.
std::vector<GateCase> gate_cases() {
  return {
      {"AllKnown",
       "fail 1 3          # rounding: https://bugs.example/7\n"
       "fail 1 /op=Subtract \\(1\\)/\n"
       "flake 2 7\n",
       0, "Result: passed: no unexpected outcomes (2 expected failures, 1 flake) (exit status 0)\n",
       // Test 1, Test 2, test 1's expected failures and test 2's flake as a skipped case each.
       {4, 0, 0, 2}},
      {"OneUnknown", "fail 1 3\nflake 2 7\n", 1,
       "Result: failed checks: 1 unexpected failure in test 1 (1 expected failure, 1 flake) (exit "
       "status 1)\n",
       {4, 1, 0, 2}},
      {"AKnownFailurePassed", "fail 1 3,2050\nfail 2 7-8\n", 1,
       "Result: failed checks: 1 unexpected pass in test 2 (3 expected failures, 0 flakes) (exit "
       "status 1)\n",
       // The expected failures of test 1 and of test 2: one skipped case per test.
       {4, 1, 0, 2}},
  };
}

class ClientGate : public testing::TestWithParam<GateCase> {};

TEST_P(ClientGate, OnlyUnexpectedOutcomesFailAndJunitAgrees) {
  const GateCase& c = GetParam();
  const std::string dir = scratch_directory();
  write_file(dir + "/known.txt", c.expectations);
  // The server has to exist before the client starts, since its address is an argument of the run.
  ScriptedServer server({{run_stream(three_kinds_of_failure)}});
  const ClientRun run = run_client({server.address(), "--expectations", dir + "/known.txt",
                                    "--junit", dir + "/r.xml", "--json", dir + "/r.json"});
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_NE(run.out.find(c.result), std::string::npos) << run.out;
  // The JUnit counts must tell the same story as the exit status: a case with status 0 has no
  // failures here, even though the stream holds three.
  EXPECT_EQ(junit_counts(dir + "/r.xml"), c.junit);
  const auto json = nlohmann::json::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(json["exit_status"], c.status);
  EXPECT_EQ(json["expectations"]["file"], dir + "/known.txt");
}

// The prefix names this suite Expectations/ClientGate, which keeps it apart from the plain
// TEST(ClientGate, ...) tests below. The case names become part of the test names, so they must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Expectations, ClientGate, testing::ValuesIn(gate_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientGate, SkippedCasesCarryTheReasonAndPassesAreListed) {
  const std::string dir = scratch_directory();
  // Both ways to fail the gate at once: subtest 2050 has no rule, and the range 7-8 includes 8,
  // which passes.
  write_file(dir + "/known.txt", "fail 1 3 # rounding: https://bugs.example/7\nfail 2 7-8\n");
  ScriptedServer server({{run_stream(three_kinds_of_failure)}});
  const ClientRun run = run_client(
      {server.address(), "--expectations", dir + "/known.txt", "--junit", dir + "/r.xml"});
  EXPECT_EQ(run.status, 1) << run.out;
  // The line break right after 8 pins the end of the list, and the text before it the start, so
  // listing 7 as well would fail.
  EXPECT_NE(run.out.find("Expected to fail but passed in test 2: subtests 8\n"), std::string::npos)
      << run.out;
  // The test's line in the summary names it too.
  EXPECT_NE(run.out.find("  Test 2: FAILED, 65 subtests, 1 failure (0 unexpected; 1 expected, 0 "
                         "flakes), 1 unexpected pass: subtest 8\n"),
            std::string::npos)
      << run.out;
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file((dir + "/r.xml").c_str()));
  const pugi::xml_node suite = document.child("testsuites").child("testsuite");
  // The expected failures sit in a test case of their own beside "Test 1". If it is absent, the
  // lookup yields an empty node and the comparison below fails on an empty string instead of
  // crashing.
  const pugi::xml_node skipped =
      suite.find_child_by_attribute("testcase", "name", "Test 1: 1 expected failure").child("skipped");
  // The message joins the note after the # with the file and line of the rule that matched, here
  // the first line.
  EXPECT_STREQ(skipped.attribute("message").value(),
               ("known failure: rounding: https://bugs.example/7 (" + dir + "/known.txt line 1)").c_str());
  // The name is matched in full, so "Test 1: 1 expected failure" is never taken for "Test 1".
  const pugi::xml_node test2 = suite.find_child_by_attribute("testcase", "name", "Test 2");
  EXPECT_STREQ(test2.child("failure").attribute("message").value(),
               "1 subtest expected to fail passed");
  // An unexpected pass is written as a failure element, so that a reader of the JUnit file sees
  // test 2 fail as the exit status does.
  EXPECT_STREQ(test2.child("failure").text().get(), "Expected to fail but passed: subtests 8");
  // The unknown failure of test 1 is its failure.
  const pugi::xml_node test1 = suite.find_child_by_attribute("testcase", "name", "Test 1");
  // Subtest 3 is left out of the count because its failure is expected; only 2050 remains of the
  // two.
  EXPECT_STREQ(test1.child("failure").attribute("message").value(),
               "1 of 63489 subtests failed unexpectedly: subtest 2050");
}

// A round trip: a first run writes the rules, a second run is gated by them, and the first run's
// JSON file must convert to the same rules.
TEST(ClientGate, AWrittenExpectationsFileGatesTheSameRun) {
  const std::string dir = scratch_directory();
  {
    ScriptedServer server({{run_stream(three_kinds_of_failure)}});
    const ClientRun run = run_client({server.address(), "--write-expectations", dir + "/known.txt",
                                      "--json", dir + "/r.json"});
    // Writing the expectations does not gate the run that writes them, so its failures still give
    // status 1.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
  }
  const std::string written = read_file(dir + "/known.txt");
  // After the header, a line per test and kind with the subtests as a list, the first message
  // as the note.
  std::vector<std::string> entries;
  // Adding 2 steps over both line breaks of the first blank line, so the entries start after the
  // header.
  for (std::size_t at = written.find("\n\n") + 2; at < written.size();) {
    const std::size_t end = written.find('\n', at);
    entries.push_back(written.substr(at, end - at));
    at = end + 1;
  }
  // Stops the test before entries[0] and entries[1] are read from a shorter list.
  ASSERT_EQ(entries.size(), 2u) << written;
  EXPECT_EQ(entries[0], "fail 1 3,2050  # 2 subtests; first: Got 5, expected 6");
  // A lone failure has its message as the whole note, without the count and "first:" that the two
  // merged subtests above get.
  EXPECT_EQ(entries[1], "fail 2 7  # konst test failed; actual 95, expected 96");
  {
    ScriptedServer server({{run_stream(three_kinds_of_failure)}});
    const ClientRun run = run_client({server.address(), "--expectations", dir + "/known.txt"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  // The same from the earlier results file, without a run.
  const ClientRun converted = run_program(
      TEVTEST_CLIENT_PATH,
      {"--write-expectations", dir + "/from-json.txt", "--from-json", dir + "/r.json"});
  EXPECT_EQ(converted.status, 0) << converted.err;
  // Subtests 3 and 2050 share the line of test 1, hence 2 lines for 3 failures.
  EXPECT_EQ(converted.out, "Wrote 2 lines for 3 failures to " + dir + "/from-json.txt\n");
  const std::string from_json = read_file(dir + "/from-json.txt");
  // Only the text from the blank line on is compared, so the two headers are free to differ.
  EXPECT_EQ(from_json.substr(from_json.find("\n\n")), written.substr(written.find("\n\n")));
}

TEST(ClientGate, APassingBaselineGateHasNoFailureInItsJunit) {
  const std::string dir = scratch_directory();
  {
    ScriptedServer server({{run_stream(three_kinds_of_failure)}});
    // Without a baseline this run fails with 1, and its JSON file becomes the baseline of the
    // next. The assertion stops here if that first run went wrong, as the gate would have nothing
    // sound to compare with.
    ASSERT_EQ(run_client({server.address(), "--json", dir + "/known.json"}).status, 1);
  }
  ScriptedServer server({{run_stream(three_kinds_of_failure)}});
  const ClientRun run = run_client(
      {server.address(), "--baseline", dir + "/known.json", "--junit", dir + "/r.xml"});
  EXPECT_EQ(run.status, 0) << run.out;
  // Test 1, Test 2, and the expected failures of each as one skipped case.
  EXPECT_EQ(junit_counts(dir + "/r.xml"), (JunitCounts{4, 0, 0, 2}));
}

TEST(ClientOutputs, ProblemsAreReportedBeforeConnecting) {
  const std::string dir = scratch_directory();
  // The misspelt outcome is on the second line, so the expected error can show that the line
  // number is counted from 1.
  write_file(dir + "/bad.txt", "fail 1 3\nfial 2 4\n");
  const struct {
    std::vector<std::string> args;
    // The whole of standard error, not a part of it: any further message fails the case.
    std::string error;
  } cases[] = {
      {{"--html", dir + "/missing/r.html"},
       "tevtest-client: cannot write " + dir + "/missing/r.html: the folder " + dir +
           "/missing does not exist\n"},
      {{"--junit", dir}, "tevtest-client: cannot write " + dir + ": Is a directory\n"},
      {{"--json", dir + "/r", "--write-expectations", dir + "/r"},
       "tevtest-client: --json and --write-expectations name the same file " + dir + "/r\n"},
      {{"--expectations", dir + "/bad.txt"},
       "tevtest-client: " + dir + "/bad.txt:2: \"fial\" is not an outcome (fail or flake)\n"},
      {{"--expectations", dir + "/none.txt"},
       "tevtest-client: cannot read " + dir + "/none.txt: No such file or directory\n"},
      // An unset variable (--json "$OUT") names no file: refused, not ignored.
      {{"--json", ""}, "tevtest-client: --json was given an empty file name\n"},
      {{"--junit", dir + "/r.xml", "--html", ""}, "tevtest-client: --html was given an empty file name\n"},
      {{"--baseline", ""}, "tevtest-client: --baseline was given an empty file name\n"},
  };
  for (const auto& c : cases) {
    // A new server for each case, so accepted() speaks of that case alone. Its stream holds no
    // failures, so a client that went on to run would have no failed check to report.
    ScriptedServer server({{run_stream({})}});
    std::vector<std::string> args = c.args;
    args.push_back(server.address());
    const ClientRun run = run_client(args);
    EXPECT_EQ(run.status, 7) << c.args[0];
    EXPECT_EQ(run.err, c.error);
    // Empty output and no accepted connection together show that the problem was found before the
    // run began.
    EXPECT_EQ(run.out, "") << "nothing started";
    EXPECT_FALSE(server.accepted()) << c.args[0];
  }
}

// A file size limit (ulimit -f) that the JSON file exceeds: that file is an error with its
// reason, its temporary file is gone, the JUnit file that fits is written, status 7.
TEST(ClientOutputs, AFileBeyondTheSizeLimitIsAnErrorAndTheOthersAreWritten) {
  const std::string dir = scratch_directory();
  std::vector<ScriptedFailure> failures;
  // The number of failures is there for size: the JSON file holds all 400 and must exceed the
  // limit.
  for (int subtest = 1; subtest <= 400; ++subtest) {
    failures.push_back({2, subtest, "gxtest/konst.cpp", 80, "konst test failed; actual 95, expected 96"});
  }
  ScriptedServer server({{run_stream(failures)}});
  // 32 KiB: the JSON file of 400 failures is larger, the JUnit file (20 of them) smaller.
  const ClientRun run = run_program(
      "/bin/bash", {"-c", "ulimit -f 32 && exec \"$0\" \"$@\"", TEVTEST_CLIENT_PATH, "--json",
                    dir + "/r.json", "--junit", dir + "/r.xml", "--overall-timeout", "20",
                    server.address()});
  // The shell takes the client's path as $0 and the rest as $@, and exec replaces the shell, so
  // this is the client's own status under the inherited limit. Passing the limit raises SIGXFSZ,
  // which by default ends a process; 7 shows that the client got the write error and reported it.
  EXPECT_EQ(run.status, 7) << run.out << run.err;
  EXPECT_EQ(run.err, "tevtest-client: cannot write " + dir + "/r.json: File too large\n");
  EXPECT_NE(run.out.find("Result: file error: cannot write " + dir + "/r.json: File too large "
                         "(exit status 7)"),
            std::string::npos)
      << run.out;
  pugi::xml_document junit;
  EXPECT_TRUE(junit.load_file((dir + "/r.xml").c_str()));
  std::vector<std::string> names;
  // Listing the folder finds a leftover temporary file whatever its name.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"r.xml"});
}

// A FIFO that nobody reads is refused at once instead of waited on; one whose reader takes
// nothing is given up after the inactivity limit. The other files are written.
TEST(ClientOutputs, AFifoNeverHoldsTheClientBeyondItsLimits) {
  const std::string dir = scratch_directory();
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<ScriptedFailure> failures;
  // The JSON text has to be larger than the pipe's buffer. A shorter one would be written in full
  // without the reader taking a byte, and the second case would see no error.
  for (int subtest = 1; subtest <= 2000; ++subtest) {
    failures.push_back({1, subtest, "gxtest/tev.cpp", 120, "Got 1, expected 2"});
  }
  const struct {
    bool reader;  // a reader holds the FIFO open and never reads
    std::string error;
  } cases[] = {
      {false, "tevtest-client: cannot write " + fifo + ": nothing reads the FIFO\n"},
      {true, "tevtest-client: cannot write " + fifo + ": its reader took nothing for 0.5 s\n"},
  };
  for (const auto& c : cases) {
    // O_NONBLOCK lets the open return at once; without it, opening for reading waits for a writer,
    // and the client that would be the writer starts only later.
    const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ScriptedServer server({{run_stream(failures)}});
    const auto started = std::chrono::steady_clock::now();
    const ClientRun run = run_client({"--json", fifo, "--junit", dir + "/r.xml",
                                      "--inactivity-timeout", "0.5", "--overall-timeout", "5",
                                      server.address()});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Closed only after the client has ended, since closing it earlier would turn the silent
    // reader into no reader at all.
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(run.status, 7) << run.out << run.err;
    EXPECT_EQ(run.err, c.error);
    // With a factor of 1 the bound lies between the 0.5 s inactivity limit and the 5 s overall
    // timeout, so a client that gave up only at the overall timeout would fail here.
    EXPECT_LT(seconds, 3.0 * TEVTEST_TIME_FACTOR);
    // The file is removed after the check so that the next case cannot pass on the one left by
    // this case.
    EXPECT_FALSE(read_file(dir + "/r.xml").empty());
    ::unlink((dir + "/r.xml").c_str());
  }
}

TEST(ClientUsage, VersionAndHelp) {
  const ClientRun version = run_program(TEVTEST_CLIENT_PATH, {"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the start is compared, which leaves the version itself free to change.
  EXPECT_TRUE(version.out.starts_with("tevtest-client ")) << version.out;
  const ClientRun help = run_program(TEVTEST_CLIENT_PATH, {"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: tevtest-client")) << help.out;
  // "inf" is a spelling that the standard number parsers accept, so it checks that the range is
  // enforced and not just the syntax.
  const ClientRun bad = run_program(TEVTEST_CLIENT_PATH, {"--connect-timeout", "inf"});
  EXPECT_EQ(bad.status, 7);
  EXPECT_EQ(bad.err,
            "tevtest-client: --connect-timeout takes a number of seconds from 0 to 100000000, "
            "such as 2.5 (not \"inf\")\n(tevtest-client --help lists the options)\n");
}

}  // namespace
}  // namespace tevclient::testing_support

// The client's log: at most N failure lines per test, then one line that counts the rest and
// says where they are; expected failures shown as expected; --raw untouched.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <regex>
#include <string>
#include <vector>

#include "client_run.h"
#include "scripted_server.h"

namespace tevclient::testing_support {
namespace {

// 50 failures in test 1 (subtests 101..150), 7 in test 2 (subtests 1..7).
std::vector<ScriptedFailure> many_failures() {
  // The counts lie on both sides of the limits tested below: 50 is over the default of 20, while 7
  // is under it. Each message repeats its subtest number, so a line in the log can be traced to
  // its failure.
  std::vector<ScriptedFailure> failures;
  for (long long s = 101; s <= 150; ++s) {
    failures.push_back({1, s, "gxtest/tev.cpp", 120, fmt::format("Got {}, expected 0", s)});
  }
  for (long long s = 1; s <= 7; ++s) {
    failures.push_back({2, s, "gxtest/konst.cpp", 40, fmt::format("Konst {}", s)});
  }
  return failures;
}

// Counts matches that do not overlap. The patterns used here begin with a newline and stop before
// the end of the line, which leaves the next newline for the following match, so neighbouring
// lines are all counted. The regex is a named local because the iterators keep a pointer to it.
long long count_matches(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}

// The lines shown and the number in the matching "more" line add up to 50 for test 1 and 7 for
// test 2. An empty string means that nothing was left out.
struct LogCase {
  const char* name;
  std::vector<std::string> args;
  long long shown_1, shown_2;  // failure lines of test 1 and 2 in the log
  std::string more_1, more_2;  // the line counting the rest, or empty when none is expected
};

class ClientLogLimits : public testing::TestWithParam<LogCase> {};

TEST_P(ClientLogLimits, ShowsAtMostNFailuresPerTestThenCountsTheRest) {
  const LogCase& c = GetParam();
  ScriptedServer server({{run_stream(many_failures())}});
  std::vector<std::string> args = {server.address()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ClientRun run = run_client(args);
  // The limit changes only what is printed, so the run still fails, even with no failure line
  // shown.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(count_matches(run.out, "\nTest 1 subtest \\d+ failed at "), c.shown_1) << run.out;
  EXPECT_EQ(count_matches(run.out, "\nTest 2 subtest \\d+ failed at "), c.shown_2) << run.out;
  // Counting these lines as well catches one printed for a test that needs none, which the search
  // below would miss. The optional "s" covers a single failure too.
  EXPECT_EQ(count_matches(run.out, "more failures? not shown"),
            (c.more_1.empty() ? 0 : 1) + (c.more_2.empty() ? 0 : 1))
      << run.out;
  for (const std::string& more : {c.more_1, c.more_2}) {
    if (!more.empty()) {
      // The newlines on both sides require the complete line and not just a part of it.
      EXPECT_NE(run.out.find("\n" + more + "\n"), std::string::npos) << run.out;
    }
  }
  // The first failures are those shown, and the summary is whole whatever is shown.
  if (c.shown_1 > 0) {
    EXPECT_NE(run.out.find("Test 1 subtest 101 failed at "), std::string::npos);
  }
  EXPECT_NE(run.out.find("  Test 1: FAILED, 63489 subtests, 50 failures\n"), std::string::npos);
  // 57 is 50 + 7, whatever the limit.
  EXPECT_NE(run.out.find("Result: failed checks: 57 failures in test 1, 2"), std::string::npos);
}

// This ending applies when no results file was asked for; with one, the line names the file
// instead.
const std::string hint = "--show-failures all, --json FILE or --html FILE show them all";

// With the default limit, 50 - 20 leaves 30 for test 1, and all 7 of test 2 fit. Seven checks the
// boundary, where a count equal to the limit leaves nothing to report, and also the form with an
// equals sign. None shows that 0 is a valid limit and leaves just the two counting lines.
INSTANTIATE_TEST_SUITE_P(
    Limits, ClientLogLimits,
    testing::Values(
        LogCase{"Default", {}, 20, 7, "Test 1: 30 more failures not shown; " + hint, ""},
        LogCase{"Three", {"--show-failures", "3"}, 3, 3,
                "Test 1: 47 more failures not shown; " + hint,
                "Test 2: 4 more failures not shown; " + hint},
        LogCase{"Seven", {"--show-failures=7"}, 7, 7, "Test 1: 43 more failures not shown; " + hint, ""},
        LogCase{"None", {"--show-failures", "0"}, 0, 0,
                "Test 1: 50 more failures not shown; " + hint,
                "Test 2: 7 more failures not shown; " + hint},
        LogCase{"All", {"--show-failures", "all"}, 50, 7, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientLog, TheMoreLineNamesTheResultsFiles) {
  ScriptedServer server({{run_stream(many_failures())}});
  const std::string dir = scratch_directory();
  const ClientRun run = run_client({server.address(), "--show-failures", "2", "--json",
                                    dir + "/r.json", "--html", dir + "/r.html"});
  // The folder appears twice in the expected line, so {0} lets one argument fill both places.
  EXPECT_NE(run.out.find(fmt::format("\nTest 1: 48 more failures not shown; all of them are in "
                                     "{0}/r.json and {0}/r.html\n",
                                     dir)),
            std::string::npos)
      << run.out;
}

TEST(ClientLog, BadCountsAreRefused) {
  // A negative number, a word, a number with something after it and an empty value are all
  // refused. No server is needed, as the client stops at its options.
  for (const char* value : {"-1", "some", "3x", ""}) {
    const ClientRun run = run_client({"--show-failures", value});
    EXPECT_EQ(run.status, 7) << value;
    EXPECT_NE(run.err.find("--show-failures"), std::string::npos) << run.err;
  }
}

TEST(ClientLog, RawPassesEveryFailureLineUnchanged) {
  const std::string stream = run_stream(many_failures());
  ScriptedServer server({{stream}});
  const ClientRun run = run_client({"--address", server.address(), "--raw", "--show-failures", "1"});
  // The output must equal the stream byte for byte, so neither the limit of 1 nor a summary may
  // touch it. The status still comes from the failures in it.
  EXPECT_EQ(run.out, stream);
  EXPECT_EQ(run.status, 1) << run.err;
}

// A failure that the expectations know is shown as expected, with why, and so is a test whose
// failures are all known; the others stay FAILED.
TEST(ClientLog, ExpectedFailuresAreShownAsExpected) {
  ScriptedServer server({{run_stream(many_failures())}});
  const std::string dir = scratch_directory();
  write_file(dir + "/known.txt", "fail 1 101-150 # rounding\nfail 2 1-3\n");
  const ClientRun run = run_client({server.address(), "--expectations", dir + "/known.txt",
                                    "--show-failures", "all"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("\nTest 1 subtest 101 failed as expected at gxtest/tev.cpp:120: Got "
                         "101, expected 0 (known failure: rounding ("),
            std::string::npos)
      << run.out;
  EXPECT_EQ(count_matches(run.out, "\nTest 1 subtest \\d+ failed as expected at "), 50);
  EXPECT_EQ(count_matches(run.out, "\nTest 2 subtest \\d+ failed as expected at "), 3);
  EXPECT_EQ(count_matches(run.out, "\nTest 2 subtest \\d+ failed at "), 4);
  EXPECT_NE(run.out.find("\nTest 1 failed as expected: 63489 subtests, 50 failures\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nTest 2 FAILED: 65 subtests, 7 failures\n"), std::string::npos)
      << run.out;

  // The unexpected are counted first: test 2's expected 1-2 are shown, its 3 is not (two lines
  // were shown), and its unexpected 4-5 still are (two of them), then 6-7 are not. The line
  // that counts those not shown says how many of them are unexpected and expected.
  ScriptedServer again({{run_stream(many_failures())}});
  const ClientRun limited = run_client({again.address(), "--expectations", dir + "/known.txt",
                                        "--show-failures", "2"});
  EXPECT_NE(limited.out.find("\nTest 1: 48 more failures not shown (48 expected); "),
            std::string::npos)
      << limited.out;
  EXPECT_NE(limited.out.find("\nTest 2: 3 more failures not shown (2 unexpected, 1 expected); "),
            std::string::npos)
      << limited.out;
  EXPECT_EQ(count_matches(limited.out, "\nTest 2 subtest [45] failed at "), 2) << limited.out;
  EXPECT_EQ(count_matches(limited.out, "\nTest 2 subtest [367] "), 0) << limited.out;
}

}  // namespace
}  // namespace tevclient::testing_support

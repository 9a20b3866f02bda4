// Whole runs of the program, read by a real TCP client: the exact transcript of a run in
// which every check passes, a run cut short with Home, and runs against a reference GPU
// that is wrong on purpose, which the program must notice and report.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "program_run.h"
#include "run_text.h"

namespace {

using std::chrono::seconds;

const seconds kGuard{200 * TEVTEST_TIME_FACTOR};  // only against a hang; a full run takes seconds
// The line on standard error while the program waits for its client on the port; the
// host stand-in names the executable first.
bool IsWaitingLine(const std::string& line, unsigned short port)
{
  const std::string end = ": waiting for a client on 127.0.0.1:" + std::to_string(port);
  return line.size() > end.size() &&
         line.compare(line.size() - end.size(), std::string::npos, end) == 0;
}

struct Transcript {
  std::string text;
  int exit_status = -1;
  std::string errors;  // the program's standard error
  unsigned short port = 0;  // the host port its console listened on
};

Transcript RunProgram(const std::string& program, const std::vector<std::string>& environment)
{
  ProgramRun run(program, environment);
  Transcript transcript;
  transcript.port = run.Port();
  if (!run.Started() || !IsWaitingLine(run.FirstStderrLine(kGuard), run.Port())) {
    ADD_FAILURE() << "the program did not reach its wait for a client: " << run.Stderr();
    return transcript;
  }
  ConsoleClient client(run);
  if (!client.Connected()) {
    ADD_FAILURE() << "cannot connect";
    return transcript;
  }
  transcript.text = client.ReadUntilClosed(kGuard);
  EXPECT_TRUE(client.Closed()) << "the program kept the connection open";
  const int status = run.WaitForExit(kGuard);
  if (status != -1 && WIFEXITED(status))
    transcript.exit_status = WEXITSTATUS(status);
  transcript.errors = run.Stderr();
  return transcript;
}


// The random iterations of the whole runs: all 61,440 unless a slow build shortens them,
// with a Home press that ends the random phase after that many.
constexpr int kWholeRunIterations = TEVTEST_WHOLE_RUN_ITERATIONS;
constexpr bool kWholeRunIsFull = kWholeRunIterations == 61440;

std::vector<std::string> WholeRunEnvironment()
{
  if (kWholeRunIsFull)
    return {};
  return {"TEVTEST_PRESS_HOME_AFTER_SCANS=" + std::to_string(kWholeRunIterations - 1)};
}


// Lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix)
{
  std::vector<std::string> found;
  for (const std::string& line : Lines(text))
    if (line.rfind(prefix, 0) == 0)
      found.push_back(line);
  return found;
}

TEST(FullRun, TranscriptOfAPassingRunIsExact)
{
  const Transcript run = RunProgram(TEVTEST_PROGRAM, WholeRunEnvironment());
  EXPECT_EQ(run.text, PassingTranscript(kWholeRunIterations));
  EXPECT_EQ(run.exit_status, 0);
  // Nothing on standard error but the line that says where the program waits and the one
  // that names its GPU: the reference GPU meets nothing in the program's set-up that would
  // change a result.
  const std::vector<std::string> errors = Lines(run.errors);
  ASSERT_EQ(errors.size(), 2u) << run.errors;
  EXPECT_TRUE(IsWaitingLine(errors[0], run.port)) << run.errors;
  EXPECT_EQ(errors[1], "tevtest: GPU: reference GPU (built in)");
}

// TEVTEST_GPU_NOTES=all also lists the model's close approximations: the compare check
// draws in RGBA6_Z24 with dithering on, as the SDK start-up leaves it; noted once.
TEST(FullRun, AllGpuNotesListTheDitheringOnce)
{
  const Transcript run =
      RunProgram(TEVTEST_PROGRAM, {"TEVTEST_GPU_NOTES=all", "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  EXPECT_EQ(run.text, PassingTranscript(1));
  const std::vector<std::string> notes = LinesStartingWith(run.errors, "GPU model: ");
  ASSERT_EQ(notes.size(), 1u) << run.errors;
  EXPECT_NE(notes[0].find("dithering"), std::string::npos) << notes[0];
}

// A client that sends a line before reading anything (a terminal's Enter) and reads only
// once the program has ended still receives every line of the run, and the end of the
// stream rather than a reset. What the program leaves unread decides that, not the run's
// length: 4,096 random iterations (16 progress lines, both summaries) are enough, and the
// full run's transcript is the test above.
class ChattyClient : public ::testing::TestWithParam<int> {};

TEST_P(ChattyClient, ReadingAfterTheProgramEndedGetsTheWholeReport)
{
  constexpr int kIterations = std::min(4096, kWholeRunIterations);
  ProgramRun run(TEVTEST_PROGRAM,
                 {"TEVTEST_PRESS_HOME_AFTER_SCANS=" + std::to_string(kIterations - 1)});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(IsWaitingLine(run.FirstStderrLine(kGuard), run.Port())) << run.Stderr();
  ConsoleClient client(run);
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Send("\n"));
  const int status = run.WaitForExit(kGuard);
  const std::string text = client.ReadUntilClosed(kGuard);
  ASSERT_NE(status, -1) << "the program did not end while its client was not reading";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(client.Closed());
  EXPECT_EQ(client.ReadError(), 0) << std::strerror(client.ReadError());
  const std::string expected = PassingTranscript(kIterations);
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected) << "the last bytes received: "
                                << text.substr(text.size() > 80 ? text.size() - 80 : 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, ChattyClient, ::testing::Range(0, 3));

// Home pressed during random iteration k: iterations 0..k are checked, no progress line for
// the skipped ones, and the compare check and the konst test still run.
class HomeDuringRandomPhase : public ::testing::TestWithParam<int> {};

TEST_P(HomeDuringRandomPhase, EndsTheRandomPhaseAfterThatIteration)
{
  const int k = GetParam();
  const Transcript run =
      RunProgram(TEVTEST_PROGRAM, {"TEVTEST_PRESS_HOME_AFTER_SCANS=" + std::to_string(k)});
  EXPECT_EQ(run.text, PassingTranscript(k + 1));
  EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Iterations, HomeDuringRandomPhase, ::testing::Values(0, 255, 256, 1000));

// A reference GPU that is wrong in one way a real implementation could be wrong.
struct WrongGpu {
  const char* faults;
  int home_after;          // -1: full random phase
  std::string test1_summary;
  std::string test2_summary;
  // Failure lines that must appear (regular expressions over whole lines).
  std::vector<std::string> known_failures;
  // Every failure line must match this.
  std::string any_failure;
};

void PrintTo(const WrongGpu& wrong, std::ostream* out)
{
  *out << wrong.faults;
}

class WrongReferenceGpu : public ::testing::TestWithParam<WrongGpu> {};

TEST_P(WrongReferenceGpu, IsReportedInTheFailureFormatAndTheRunGoesOn)
{
  const WrongGpu& wrong = GetParam();
  std::vector<std::string> environment = {std::string("TEVTEST_GPU_FAULTS=") + wrong.faults};
  if (wrong.home_after >= 0)
    environment.push_back("TEVTEST_PRESS_HOME_AFTER_SCANS=" + std::to_string(wrong.home_after));
  const Transcript run = RunProgram(TEVTEST_FAULTY_PROGRAM, environment);
  EXPECT_EQ(run.exit_status, 0);

  const std::vector<std::string> lines = Lines(run.text);
  ASSERT_GE(lines.size(), 4u) << run.text;
  EXPECT_EQ(lines.front(), "Hello world!");
  EXPECT_EQ(lines.back(), "Shutting down...");

  const std::regex failure_line(
      R"(Subtest ([0-9]+) failed in (.*tev\.cpp) on line ([0-9]+): (.*))");
  const std::regex any_failure(wrong.any_failure);
  int test = 1;
  long long failures[3] = {0, 0, 0};
  std::vector<std::string> summaries;
  for (const std::string& line : lines) {
    std::smatch match;
    if (line.rfind("Test ", 0) == 0) {
      summaries.push_back(line);
      ++test;
    } else if (line.rfind("Subtest ", 0) == 0) {
      ASSERT_TRUE(std::regex_match(line, match, failure_line)) << line;
      EXPECT_TRUE(std::regex_match(match[4].str(), any_failure)) << line;
      ASSERT_LE(test, 2) << "failure after both summaries: " << line;
      ++failures[test];
    }
  }
  ASSERT_EQ(summaries.size(), 2u) << run.text;
  EXPECT_TRUE(std::regex_match(summaries[0], std::regex(wrong.test1_summary))) << summaries[0];
  EXPECT_TRUE(std::regex_match(summaries[1], std::regex(wrong.test2_summary))) << summaries[1];

  // The summary's failure count is the number of failure lines of that test.
  for (int t = 1; t <= 2; ++t) {
    std::smatch match;
    if (std::regex_match(summaries[t - 1], match,
                         std::regex(R"(Test [0-9]+ failed \(([0-9]+) subtests, ([0-9]+) failures\))")))
      EXPECT_EQ(std::stoll(match[2].str()), failures[t]) << summaries[t - 1];
    else
      EXPECT_EQ(failures[t], 0) << summaries[t - 1];
  }

  for (const std::string& known : wrong.known_failures) {
    const std::regex pattern(known);
    bool found = false;
    for (const std::string& line : lines)
      found = found || std::regex_match(line, pattern);
    EXPECT_TRUE(found) << "missing failure line matching " << known;
  }
}

const char kMismatch[] =
    R"(Mismatch on a=-?[0-9]+, b=-?[0-9]+, c=-?[0-9]+, d=0, shift=(1|2|4|0\.5) \([0-3]\), )"
    R"(bias=(0|\+0\.5|-0\.5) \([0-2]\), op=(Add \(0\)|Subtract \(1\)), clamp=(true|false): )"
    R"(expected -?[0-9]+, got -?[0-9]+)";

INSTANTIATE_TEST_SUITE_P(
    Faults, WrongReferenceGpu,
    ::testing::Values(
        // Konst 3/8 as 95: the colour and the alpha selector checks of V3_8 fail.
        WrongGpu{"konst_three_eighths_off_by_one", 0, R"(Test 1 passed \(2050 subtests\))",
                 R"(Test 2 failed \(65 subtests, 2 failures\))",
                 {R"(Subtest 6 failed in .*tev\.cpp on line [0-9]+: konst test failed; actual 95, expected 96)",
                  R"(Subtest 38 failed in .*tev\.cpp on line [0-9]+: konst test failed; actual 95, expected 96)"},
                 R"(konst test failed; actual 95, expected 96)"},
        // Alpha compare on its own inputs: registers 1 and 2 have equal reds, so run 1,
        // the last check of test 1, gives 0.
        WrongGpu{"alpha_compare_reads_alpha_inputs", 0,
                 R"(Test 1 failed \(2050 subtests, 1 failures\))", R"(Test 2 passed \(65 subtests\))",
                 {R"(Subtest 2050 failed in .*tev\.cpp on line [0-9]+: Mismatch on run 1: expected 255, got 0)"},
                 R"(Mismatch on run 1: expected 255, got 0)"},
        // A subtraction rounded like an addition: only some random checks can see it.
        WrongGpu{"subtract_rounds_like_add", kWholeRunIsFull ? -1 : kWholeRunIterations - 1,
                 R"(Test 1 failed \()" + std::to_string(2049 + kWholeRunIterations) +
                     R"( subtests, [1-9][0-9]* failures\))",
                 R"(Test 2 passed \(65 subtests\))",
                 {R"(Subtest 2194 failed in .*tev\.cpp on line [0-9]+: Mismatch on a=-92, b=-456, c=-17, d=0, shift=2 \(1\), bias=\+0\.5 \(1\), op=Subtract \(1\), clamp=false: expected 131, got 130)"},
                 kMismatch},
        // c used without its widening: about half of the random checks fail.
        WrongGpu{"c_not_widened", 499, R"(Test 1 failed \(2549 subtests, [1-9][0-9]+ failures\))",
                 R"(Test 2 passed \(65 subtests\))",
                 {R"(Subtest 2061 failed in .*tev\.cpp on line [0-9]+: Mismatch on a=-215, b=-989, c=432, d=0, shift=4 \(2\), bias=\+0\.5 \(1\), op=Add \(0\), clamp=false: expected 659, got 660)"},
                 kMismatch},
        // A 6-bit channel copied out without repeating its top bits changes only the low two
        // bits of each byte, which the capture ignores: nothing fails.
        WrongGpu{"six_bit_expand_without_top_bits", 0, R"(Test 1 passed \(2050 subtests\))",
                 R"(Test 2 passed \(65 subtests\))", {}, "(no failure expected)"}),
    [](const ::testing::TestParamInfo<WrongGpu>& info) { return std::string(info.param.faults); });

}  // namespace

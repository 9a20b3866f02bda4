// The program through the GPU boundary: the reference GPU loaded as a module gives the
// built-in run's transcript byte for byte; the example module serves the konst test; every
// contract break is named: bad modules are refused before the program listens, a module
// that crashes, hangs in a call or stops raising interrupts ends the run with a line naming
// it, a forbidden raise is reported once; and a run's capture replays into the reference GPU,
// and into one with a fault, which the replay finds at the konst test's 3/8 copy (broken
// modules: replay_into_broken_e2e_test.cpp).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "module_run.h"
#include "program_run.h"
#include "run_text.h"

namespace {

using std::chrono::seconds;

const seconds kGuard{200 * TEVTEST_TIME_FACTOR};  // only against a hang




TEST(GpuModule, TheLoadedReferenceGivesTheBuiltInTranscript)
{
  // 4,096 random iterations (a Home press after that many): every call across the module's
  // boundary, the FIFO ring wrapped a few times over, the sweep, the compare check and the
  // konst test. The rest of the random phase repeats the same loop body with other values,
  // which the built-in GPU's full transcript covers (the same model, linked in).
  constexpr int kIterations = std::min(4096, TEVTEST_WHOLE_RUN_ITERATIONS);
  const std::vector<std::string> environment = {
      std::string("TEVTEST_GPU=") + TEVTEST_REFERENCE_MODULE,
      "TEVTEST_PRESS_HOME_AFTER_SCANS=" + std::to_string(kIterations - 1)};
  const Outcome run = RunWith(environment);
  EXPECT_TRUE(run.listened) << run.errors;
  EXPECT_TRUE(run.text == PassingTranscript(kIterations)) << run.text.substr(0, 2000);
  EXPECT_EQ(ExitCode(run.status), 0);
  // Only the waiting line (listened: the first) and the one naming the module.
  const std::vector<std::string> errors = Lines(run.errors);
  ASSERT_EQ(errors.size(), 2u) << run.errors;
  EXPECT_EQ(errors[1], std::string("tevtest: GPU: reference GPU from ") + TEVTEST_REFERENCE_MODULE);
}

TEST(GpuModule, TheExampleServesTheKonstTestAndFailsWhatItCannotServe)
{
  const Outcome run = RunWith({std::string("TEVTEST_GPU=") + TEVTEST_KONST_MODULE,
                           "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  ASSERT_TRUE(run.listened) << run.errors;
  EXPECT_EQ(ExitCode(run.status), 0);
  const std::vector<std::string> lines = Lines(run.text);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "Shutting down...");
  std::vector<std::string> summaries;
  for (const std::string& line : lines)
    if (line.rfind("Test ", 0) == 0)
      summaries.push_back(line);
  ASSERT_EQ(summaries.size(), 2u) << run.text.substr(0, 2000);
  EXPECT_TRUE(std::regex_match(summaries[0],
                               std::regex(R"(Test 1 failed \(2050 subtests, [0-9]+ failures\))")))
      << summaries[0];
  EXPECT_EQ(summaries[1], "Test 2 passed (65 subtests)");
  EXPECT_NE(run.errors.find("konst GPU: only combiners that pass d on"), std::string::npos)
      << run.errors;
  const std::vector<std::string> errors = Lines(run.errors);
  EXPECT_EQ(std::count(errors.begin(), errors.end(),
                       std::string("tevtest: GPU: konst GPU (example) from ") + TEVTEST_KONST_MODULE),
            1)
      << run.errors;
}

struct BadModule {
  const char* name;
  const char* path;
  const char* says;
};

class RefusedModule : public ::testing::TestWithParam<BadModule> {};

TEST_P(RefusedModule, EndsTheProgramBeforeItListens)
{
  const Outcome run = RunWith({std::string("TEVTEST_GPU=") + GetParam().path});
  EXPECT_FALSE(run.listened) << run.errors;
  EXPECT_EQ(ExitCode(run.status), 2);
  EXPECT_NE(run.errors.find(std::string("tevtest: TEVTEST_GPU=") + GetParam().path),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find(GetParam().says), std::string::npos) << run.errors;
}

void PrintTo(const BadModule& m, std::ostream* os) { *os << m.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedModule,
    ::testing::Values(BadModule{"Missing", "/nonexistent/gpu.so", "No such file or directory"},
                      BadModule{"NoEntryPoint", TEVTEST_BAD_NO_ENTRY, "has no entry point"},
                      BadModule{"OtherVersion", TEVTEST_BAD_VERSION,
                                "built for GPU ABI version 99"},
                      BadModule{"Truncated", TEVTEST_TRUNCATED_MODULE,
                                "cannot be loaded as a GPU module: it is truncated: its segment"},
                      BadModule{"NameNull", TEVTEST_BAD_NAME_NULL, "has no name (name is NULL)"},
                      BadModule{"NameEmpty", TEVTEST_BAD_NAME_EMPTY, "has an empty name"},
                      BadModule{"OtherThreading", TEVTEST_BAD_THREADING,
                                ": the bad module answers threading() with 7, neither "
                                "TEVTEST_GPU_HOST_DRIVEN (0) nor TEVTEST_GPU_OWN_THREAD (1)"},
                      BadModule{"CreateFails", TEVTEST_BAD_CREATE_FAILS,
                                ": the bad module could not be created (create returned NULL)"}),
    [](const ::testing::TestParamInfo<BadModule>& i) { return std::string(i.param.name); });

TEST(GpuModule, ACrashWhileLoadingNamesTheModule)
{
  const Outcome run = RunWith({std::string("TEVTEST_GPU=") + TEVTEST_BAD_CONSTRUCTOR_CRASHES});
  EXPECT_FALSE(run.listened) << run.errors;
  EXPECT_NE(run.status, 0);
  // The first line (a sanitizer may report the signal after it).
  const std::vector<std::string> errors = Lines(run.errors);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), std::string("tevtest: TEVTEST_GPU=") + TEVTEST_BAD_CONSTRUCTOR_CRASHES +
                                ": the module crashed with SIGSEGV while being loaded (in its "
                                "constructors or its entry point)");
}

TEST(GpuModule, TheClientReportsACreateThatFailsAsAFailedProgram)
{
  const Command client = RunCommand(
      {TEVTEST_CLIENT, "--plain", "--spawn", TEVTEST_PROGRAM, "--gpu", TEVTEST_BAD_CREATE_FAILS});
  EXPECT_EQ(client.exit_code, 6) << client.out;
  EXPECT_NE(client.out.find("program failed"), std::string::npos) << client.out;
}

// A module that breaks the contract during the run: one line names it and what it did.
struct Break {
  const char* name;
  const char* misbehave;
  int exit_code;     // -1: ended by a signal (or a sanitizer's status)
  const char* says;  // a regular expression over one line of standard error, after the module
  const char* more = "TEVTEST_GPU_TIMEOUT=2";  // one more setting
};

void PrintTo(const Break& b, std::ostream* os) { *os << b.name; }

class BrokenModule : public ::testing::TestWithParam<Break> {};

TEST_P(BrokenModule, IsNamedByTheProgram)
{
  const Outcome run = RunWith({std::string("TEVTEST_GPU=") + TEVTEST_MISBEHAVING_MODULE,
                               std::string("TEVTEST_MISBEHAVE=") + GetParam().misbehave,
                               GetParam().more});
  ASSERT_TRUE(run.listened) << run.errors;
  if (GetParam().exit_code == -1)
    EXPECT_TRUE(run.status != -1 && run.status != 0) << run.status;
  else
    EXPECT_EQ(ExitCode(run.status), GetParam().exit_code) << run.errors;
  const std::regex line(std::string("tevtest: TEVTEST_GPU=") + TEVTEST_MISBEHAVING_MODULE +
                        ": the misbehaving GPU " + GetParam().says);
  const std::vector<std::string> errors = Lines(run.errors);
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [&](const std::string& e) { return std::regex_match(e, line); }),
            1)
      << run.errors;
}

// The 5000th finish falls in the random phase, after its first progress lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenModule,
    ::testing::Values(
        Break{"Crashing", "crash:5000", -1, "crashed with SIGSEGV in (write_fifo|sync)"},
        Break{"HangingInReadPe", "hang_read_pe:5000", 3,
              R"(has not returned from read_pe in 2 s; ending \(TEVTEST_GPU_TIMEOUT=0 waits for ever\))"},
        Break{"HangingInWriteFifo", "hang_write_fifo:5000", 3,
              R"(has not returned from write_fifo in 2 s; .*)"},
        // Ended at once with the module's reason, whatever status the module gave (no wait
        // for the watchdog: its line would be another).
        Break{"ExitingWithZero", "exit_0:5000", 3,
              R"(ended the process with exit\(0\) in write_fifo, which gives no outcome; ending with status 3)",
              "TEVTEST_GPU_TIMEOUT=30"},
        Break{"ExitingWithOne", "exit_1:5000", 3, R"(ended the process with exit\(1\) in write_fifo, .*)",
              "TEVTEST_GPU_TIMEOUT=30"},
        Break{"UnderscoreExiting", "_exit_0:5000", 3,
              R"(ended the process with _exit\(0\) in write_fifo, .*)", "TEVTEST_GPU_TIMEOUT=30"},
        Break{"Aborting", "abort:5000", -1, "crashed with SIGABRT in write_fifo"},
        // Through the C library's own exit: its exit handlers run, the guard's first.
        Break{"GivingUpWithError", "error_1:5000", 3,
              R"(ended the process with a C library function that calls exit in write_fifo, .*)",
              "TEVTEST_GPU_TIMEOUT=30"},
        // Reported, and the run goes on (a short one: a Home press after the first scan).
        Break{"RaisingInsideReadPe", "raise_in_read_pe:0", 0,
              R"(raised interrupt lines 0x2 inside read_pe \(the rules: .*\))",
              "TEVTEST_PRESS_HOME_AFTER_SCANS=0"},
        // Passed on, such a raise would be taken again by the check of its own line for ever.
        Break{"RaisingInsideInterruptLines", "raise_in_interrupt_lines:0", 0,
              R"(raised interrupt lines 0x2 inside interrupt_lines \(the rules: .*\); the host drops them)",
              "TEVTEST_PRESS_HOME_AFTER_SCANS=0"}),
    [](const ::testing::TestParamInfo<Break>& i) { return std::string(i.param.name); });

TEST(GpuModule, AGpuThatStopsRaisingInterruptsEndsTheRun)
{
  // The 5000th wait falls in the random phase, after its first progress lines.
  const Outcome run = RunWith({std::string("TEVTEST_GPU=") + TEVTEST_MISBEHAVING_MODULE,
                           "TEVTEST_MISBEHAVE=silent:5000", "TEVTEST_GPU_TIMEOUT=2"});
  ASSERT_TRUE(run.listened) << run.errors;
  EXPECT_EQ(ExitCode(run.status), 3);
  EXPECT_NE(run.errors.find("raised no interrupt for 2 s"), std::string::npos) << run.errors;
  // The request the program waited for is named, with the register that answers it: both
  // interrupts enabled (0x0003, as the program left them) and the finish status set (0x0008).
  EXPECT_NE(run.errors.find("raised no interrupt for 2 s while the program waited for the finish "
                            "interrupt of its draw-done request (BP 0x45); the GPU's PE interrupt "
                            "control reads 0x000B: finish interrupt enabled, finish status set; "
                            "ending the run"),
            std::string::npos)
      << run.errors;
  // Its finish status is set and enabled: the line is up, only the call is missing.
  EXPECT_NE(run.errors.find("(TEVTEST_GPU_TIMEOUT=0 waits for ever); its finish line is up in "
                            "interrupt_lines(), but it did not call raise_interrupt for it\n"),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.text.find("progress: 0\n"), std::string::npos);
  EXPECT_EQ(run.text.find("Shutting down..."), std::string::npos);
}

// The other half of the contract missing: it raises, but its lines never show up.
TEST(GpuModule, AGpuWhoseLinesStayDownIsToldSo)
{
  const Outcome run = RunWith({std::string("TEVTEST_GPU=") + TEVTEST_MISBEHAVING_MODULE,
                               "TEVTEST_MISBEHAVE=line_down:5000", "TEVTEST_GPU_TIMEOUT=2"});
  ASSERT_TRUE(run.listened) << run.errors;
  EXPECT_EQ(ExitCode(run.status), 3);
  EXPECT_NE(run.errors.find("(TEVTEST_GPU_TIMEOUT=0 waits for ever); the last finish interrupt it "
                            "raised found its line down in interrupt_lines(), and an interrupt is "
                            "taken only while its line is up\n"),
            std::string::npos)
      << run.errors;
}

// TEVTEST_GPU_TIMEOUT=0: a GPU that has gone silent is waited for without end (here a
// second and a half after its last progress line, past the watch's tenth-of-a-second look).
TEST(GpuModule, ATimeoutOfZeroWaitsForASilentGpu)
{
  ProgramRun program(TEVTEST_PROGRAM, {std::string("TEVTEST_GPU=") + TEVTEST_MISBEHAVING_MODULE,
                                       "TEVTEST_MISBEHAVE=silent:5000", "TEVTEST_GPU_TIMEOUT=0"});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(IsWaitingLine(program.FirstStderrLine(kGuard), program.Port())) << program.Stderr();
  ConsoleClient client(program);
  ASSERT_TRUE(client.Connected());
  // The 5000th wait, where the GPU goes silent, comes after the progress line of iteration 256.
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (seen.find("progress: 100\n") == std::string::npos && !client.Closed() &&
         std::chrono::steady_clock::now() < deadline)
    seen += client.ReadAtLeast(1, std::chrono::seconds(1));
  ASSERT_NE(seen.find("progress: 100\n"), std::string::npos) << seen;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(program.Running()) << program.Stderr();
  EXPECT_EQ(program.Stderr().find("raised no interrupt"), std::string::npos) << program.Stderr();
}

// The client's view of a GPU module that fails during the run: the run is incomplete, never
// passed, and the last progress seen is named. The 5000th wait falls in the random phase's
// iteration 452 (after the sweep's 4094 waits, two a random iteration), after the progress line
// of iteration 256 (0x100).
struct Failing {
  const char* name;
  const char* misbehave;
};

class FailingModule : public ::testing::TestWithParam<Failing> {};

TEST_P(FailingModule, EndsTheClientsRunAsIncompleteWithTheLastProgress)
{
  const Command client = RunCommand(
      {TEVTEST_CLIENT, "--plain", "--spawn", TEVTEST_PROGRAM, "--gpu", TEVTEST_MISBEHAVING_MODULE},
      {std::string("TEVTEST_MISBEHAVE=") + GetParam().misbehave, "TEVTEST_GPU_TIMEOUT=2"});
  EXPECT_EQ(client.exit_code, 2) << client.out;
  EXPECT_NE(client.out.find("Result: incomplete"), std::string::npos) << client.out;
  EXPECT_NE(client.out.find("last progress: 100 (256 of 61440)"), std::string::npos) << client.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingModule,
                         ::testing::Values(Failing{"Crashing", "crash:5000"},
                                           Failing{"Silent", "silent:5000"},
                                           Failing{"ExitingWithZero", "exit_0:5000"}),
                         [](const ::testing::TestParamInfo<Failing>& i) {
                           return std::string(i.param.name);
                         });

// A module's exit(0) in a live run: the client shows the program's line that names it, and the
// program's status is not the 0 the module gave.
TEST(GpuModule, TheClientShowsWhyAModuleThatExitedEndedTheRun)
{
  const Command client = RunCommand(
      {TEVTEST_CLIENT, "--plain", "--spawn", TEVTEST_PROGRAM, "--gpu", TEVTEST_MISBEHAVING_MODULE},
      {"TEVTEST_MISBEHAVE=exit_0:5000"});
  EXPECT_EQ(client.exit_code, 2) << client.out;
  EXPECT_NE(client.out.find("program: tevtest: TEVTEST_GPU=" + std::string(TEVTEST_MISBEHAVING_MODULE) +
                            ": the misbehaving GPU ended the process with exit(0) in write_fifo"),
            std::string::npos)
      << client.out;
  EXPECT_NE(client.out.find("exited with status 3"), std::string::npos) << client.out;
  EXPECT_EQ(client.out.find("has not returned"), std::string::npos) << client.out;
}

class Capture : public ::testing::Test {
protected:
  std::string capture = TempPath("run.tevcap");
  void TearDown() override { std::filesystem::remove(capture); }

  void Record(const std::vector<std::string>& extra)
  {
    std::vector<std::string> environment = {"TEVTEST_CAPTURE=" + capture,
                                            "TEVTEST_PRESS_HOME_AFTER_SCANS=0"};
    environment.insert(environment.end(), extra.begin(), extra.end());
    const Outcome run = RunWith(environment);
    ASSERT_TRUE(run.listened) << run.errors;
    ASSERT_EQ(run.text, PassingTranscript(1));
    ASSERT_EQ(ExitCode(run.status), 0);
  }
};

// A capture that cannot be written whole (a full disk) is said with the reason, and the
// program's status is not the 0 of a run that did all it was asked.
TEST(CaptureFile, ACaptureThatCannotBeWrittenEndsTheProgramWithStatus2)
{
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const Outcome run = RunWith({"TEVTEST_CAPTURE=/dev/full", "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  ASSERT_TRUE(run.listened) << run.errors;
  EXPECT_EQ(run.text, PassingTranscript(1));
  EXPECT_EQ(ExitCode(run.status), 2);
  EXPECT_NE(run.errors.find("tevtest: capture stopped: cannot write /dev/full: No space left on device\n"),
            std::string::npos)
      << run.errors;
}

TEST_F(Capture, ReplaysIntoTheReferenceAndAgrees)
{
  Record({});
  const Command replay = RunCommand({TEVTEST_REPLAY, capture});
  EXPECT_EQ(replay.exit_code, 0) << replay.out;
  EXPECT_NE(replay.out.find("result: agrees everywhere"), std::string::npos) << replay.out;
  // Two copies each for the 2047 sweep measurements, the one random iteration and the two
  // compare checks, then one for each of the konst test's 65 checks; a wait for each copy.
  EXPECT_NE(replay.out.find(" 4165 copies, 4165 interrupts"), std::string::npos) << replay.out;
}

// A capture is checked against its checksum; one written before captures had it says so.
TEST_F(Capture, OnlyACaptureWithoutAChecksumIsSaidToBeUnchecked)
{
  Record({});
  const Command checked = RunCommand({TEVTEST_REPLAY, capture});
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
  EXPECT_EQ(checked.out.find("note:"), std::string::npos) << checked.out;
  const Command old = RunCommand({TEVTEST_REPLAY, TEVTEST_BOUNDARY_FIXTURES "/konst_v1.tevcap"});
  EXPECT_EQ(old.exit_code, 0) << old.out;
  EXPECT_NE(old.out.find("\nnote: a capture of format version 1 has no checksum: it could not be "
                         "checked, and damage to it cannot be told from the GPU's doing\n"),
            std::string::npos)
      << old.out;
}

TEST_F(Capture, ACaptureOfALoadedModuleReplaysIntoTheBuiltIn)
{
  Record({std::string("TEVTEST_GPU=") + TEVTEST_REFERENCE_MODULE});
  const Command replay = RunCommand({TEVTEST_REPLAY, capture});
  EXPECT_EQ(replay.exit_code, 0) << replay.out;
}

// Faults asked for of a reference GPU that has no fault switch (the built-in one, the plain
// module): it refuses to be created instead of passing a run that its user expects to fail.
constexpr char kNoFaultSwitch[] =
    "reference GPU: TEVTEST_GPU_FAULTS is set, but this reference GPU has no fault switch; the "
    "faults are in libtevtest_gpu_reference_faults.so";

TEST(GpuModule, TheReferenceModuleRefusesFaultsBeforeTheProgramListens)
{
  const Outcome run = RunWith({std::string("TEVTEST_GPU=") + TEVTEST_REFERENCE_MODULE,
                               "TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one"});
  EXPECT_FALSE(run.listened) << run.errors;
  EXPECT_EQ(ExitCode(run.status), 2);
  EXPECT_NE(run.errors.find(kNoFaultSwitch), std::string::npos) << run.errors;
}

TEST(GpuModule, TheBuiltInGpuRefusesFaultsAndTheClientSaysWhy)
{
  const Command client = RunCommand({TEVTEST_CLIENT, "--plain", "--spawn", TEVTEST_PROGRAM},
                                    {"TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one"});
  EXPECT_EQ(client.exit_code, 2) << client.out;
  EXPECT_NE(client.out.find(std::string("program: ") + kNoFaultSwitch), std::string::npos)
      << client.out;
  EXPECT_EQ(client.out.find("Result: passed"), std::string::npos) << client.out;
}

TEST_F(Capture, ReplayIntoAReferenceWithoutTheFaultSwitchRefusesFaults)
{
  Record({});
  for (const std::string& gpu : {std::string(), std::string(TEVTEST_REFERENCE_MODULE)}) {
    std::vector<std::string> argv = {TEVTEST_REPLAY, capture};
    if (!gpu.empty())
      argv.insert(argv.end(), {"--gpu", gpu});
    const Command replay = RunCommand(argv, {"TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one"});
    EXPECT_EQ(replay.exit_code, 2) << gpu << replay.out;
    EXPECT_NE(replay.out.find(kNoFaultSwitch), std::string::npos) << gpu << replay.out;
    EXPECT_NE(replay.out.find("the reference GPU could not be created"),
              std::string::npos)
        << gpu << replay.out;
  }
}

TEST_F(Capture, AFaultIsFoundAtTheKonstTestsThreeEighthsCopy)
{
  Record({});
  const Command replay = RunCommand({TEVTEST_REPLAY, capture, "--gpu", TEVTEST_FAULTY_MODULE},
                                    {"TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one"});
  EXPECT_EQ(replay.exit_code, 1) << replay.out;
  // The konst test's copies are the last 65 of the 4165; its check of selector 5 (3/8) is the
  // sixth of them. The test passed when recorded: no subtest was reported around it.
  EXPECT_NE(replay.out.find("divergence: copy 4106 (test 2, before the test's end at 65 "
                            "subtests) differs"),
            std::string::npos)
      << replay.out;
  EXPECT_NE(replay.out.find(std::string("replayed into: the reference GPU (") +
                            TEVTEST_FAULTY_MODULE + ")\n"),
            std::string::npos)
      << replay.out;
  EXPECT_NE(replay.out.find("(texel (0, 0), red): expected 0x60, got 0x5F"), std::string::npos)
      << replay.out;
  EXPECT_NE(replay.out.find("BP TEV stages"), std::string::npos) << replay.out;
}

TEST_F(Capture, ADamagedCaptureEndsReplayWithOneLineAndStatus2)
{
  // 45 bytes: a header and a copy record that claims 0xFFFFFFFF bytes.
  const unsigned char bytes[45] = {'T', 'E', 'V', 'T', 'C', 'A', 'P', 0x1A, 2, 0, 32, 0, 0, 0, 0, 0,
                                   0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0x06, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  {
    std::ofstream out(capture, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  const Command replay = RunCommand({TEVTEST_REPLAY, capture});
  EXPECT_EQ(replay.exit_code, 2) << replay.out;
  const std::string line = "tevtest-replay: damaged capture, record 1: copy of 4294967295 bytes "
                           "at 0x0, longer than any EFB copy (8 MiB)\n";
  ASSERT_GE(replay.out.size(), line.size()) << replay.out;
  EXPECT_EQ(replay.out.substr(replay.out.size() - line.size()), line) << replay.out;
}

// tevtest-replay takes its settings as the program does: a bad value stops it as it starts,
// before it opens the capture, with the program's one line and status 2, whichever GPU it
// replays into.
struct ReplaySetting {
  const char* name;
  bool loaded_gpu;  // --gpu FILE, or the built-in GPU
  const char* setting;
  const char* reason;
};

void PrintTo(const ReplaySetting& bad, std::ostream* out)
{
  *out << bad.setting << (bad.loaded_gpu ? " --gpu" : "");
}

class ReplayBadSetting : public ::testing::TestWithParam<ReplaySetting> {};

TEST_P(ReplayBadSetting, StopsItWithTheProgramsLine)
{
  const ReplaySetting& bad = GetParam();
  std::vector<std::string> argv = {TEVTEST_REPLAY, "/nonexistent.tevcap"};
  if (bad.loaded_gpu) argv.insert(argv.end(), {"--gpu", TEVTEST_REFERENCE_MODULE});
  const Command replay = RunCommand(argv, {bad.setting});
  EXPECT_EQ(replay.exit_code, 2) << replay.out;
  EXPECT_EQ(replay.out, std::string("tevtest: ") + bad.setting + ": " + bad.reason + "\n");
}

const char* const kNotSeconds = "not a number of seconds (0 to 4294967295; 0 waits for ever)";

INSTANTIATE_TEST_SUITE_P(
    Values, ReplayBadSetting,
    ::testing::Values(
        ReplaySetting{"TimeoutWordLoadedGpu", true, "TEVTEST_GPU_TIMEOUT=soon", kNotSeconds},
        ReplaySetting{"TimeoutWordBuiltIn", false, "TEVTEST_GPU_TIMEOUT=soon", kNotSeconds},
        ReplaySetting{"TimeoutTooLarge", true, "TEVTEST_GPU_TIMEOUT=4294967296", kNotSeconds},
        ReplaySetting{"TimeoutEmpty", true, "TEVTEST_GPU_TIMEOUT=",
                      "empty (unset it for the default)"}),
    [](const ::testing::TestParamInfo<ReplaySetting>& i) { return std::string(i.param.name); });

TEST_F(Capture, AnUnwritableCaptureIsRefusedBeforeTheProgramListens)
{
  const Outcome run = RunWith({"TEVTEST_CAPTURE=/nonexistent/dir/run.tevcap"});
  EXPECT_FALSE(run.listened);
  EXPECT_EQ(ExitCode(run.status), 2);
  EXPECT_NE(run.errors.find("TEVTEST_CAPTURE=/nonexistent/dir/run.tevcap"), std::string::npos)
      << run.errors;
}

}  // namespace

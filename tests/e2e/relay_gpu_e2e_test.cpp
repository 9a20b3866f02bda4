// The program through a GPU on a thread of its own: the relay example, whose core (the
// reference GPU module) works on the relay's thread, gives the built-in GPU's transcript byte
// for byte over a whole run; its capture replays into the built-in GPU, and a capture of the
// built-in GPU replays into it; a core that cannot be loaded ends the run, naming it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "run_text.h"

namespace {

const std::chrono::seconds kGuard{200 * TEVTEST_TIME_FACTOR};  // only against a hang

const std::string kRelay = std::string("TEVTEST_GPU=") + TEVTEST_RELAY_MODULE;

bool IsWaitingLine(const std::string& line, unsigned short port)
{
  const std::string end = ": waiting for a client on 127.0.0.1:" + std::to_string(port);
  return line.size() > end.size() &&
         line.compare(line.size() - end.size(), std::string::npos, end) == 0;
}

struct Outcome {
  std::string text;  // everything the console sent
  int exit_code = -1;
  std::string errors;
  bool listened = false;
};

Outcome RunWith(const std::vector<std::string>& environment)
{
  ProgramRun program(TEVTEST_PROGRAM, environment);
  Outcome run;
  if (!program.Started())
    return run;
  run.listened = IsWaitingLine(program.FirstStderrLine(kGuard), program.Port());
  if (run.listened) {
    ConsoleClient client(program);
    if (client.Connected())
      run.text = client.ReadUntilClosed(kGuard);
  }
  const int status = program.WaitForExit(kGuard);
  if (status != -1 && WIFEXITED(status))
    run.exit_code = WEXITSTATUS(status);
  run.errors = program.Stderr();
  return run;
}

// Every random iteration of a whole run (fewer when a slow build shortens whole runs): the
// relay's queue wraps tens of thousands of times, and 127,000 finish interrupts cross from
// its thread.
TEST(RelayGpu, AWholeRunGivesTheBuiltInGpusTranscript)
{
  constexpr int kIterations = TEVTEST_WHOLE_RUN_ITERATIONS;
  std::vector<std::string> shortened;
  if (kIterations != 61440)
    shortened.push_back("TEVTEST_PRESS_HOME_AFTER_SCANS=" + std::to_string(kIterations - 1));
  std::vector<std::string> through_relay = shortened;
  through_relay.push_back(kRelay);
  // Side by side: the built-in GPU's run and the relay's.
  std::future<Outcome> builtin = std::async(std::launch::async, RunWith, shortened);
  const Outcome relay = RunWith(through_relay);
  const Outcome reference = builtin.get();
  ASSERT_TRUE(relay.listened) << relay.errors;
  EXPECT_EQ(relay.exit_code, 0);
  EXPECT_EQ(reference.exit_code, 0);
  EXPECT_TRUE(relay.text == reference.text) << relay.text.substr(0, 2000);
  EXPECT_TRUE(relay.text == PassingTranscript(kIterations)) << relay.text.substr(0, 2000);
  // Only the waiting line (listened: the first) and the one naming the module.
  const std::vector<std::string> errors = Lines(relay.errors);
  ASSERT_EQ(errors.size(), 2u) << relay.errors;
  EXPECT_EQ(errors[1], std::string("tevtest: GPU: relay GPU from ") + TEVTEST_RELAY_MODULE);
}

class RelayCapture : public ::testing::Test {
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
    ASSERT_EQ(run.exit_code, 0);
  }
};

TEST_F(RelayCapture, ItsCaptureReplaysIntoTheBuiltInGpu)
{
  Record({kRelay});
  const Command replay = RunCommand({TEVTEST_REPLAY, capture});
  EXPECT_EQ(replay.exit_code, 0) << replay.out;
  EXPECT_NE(replay.out.find("on its own thread"), std::string::npos) << replay.out;
  // Two copies each for the 2047 sweep measurements, the one random iteration and the two
  // compare checks, then one for each of the konst test's 65 checks; a wait for each copy.
  EXPECT_NE(replay.out.find(" 4165 copies, 4165 interrupts"), std::string::npos) << replay.out;
  EXPECT_NE(replay.out.find("result: agrees everywhere"), std::string::npos) << replay.out;
}

// Replay gives any number of bytes at a time and syncs before every check.
TEST_F(RelayCapture, TheBuiltInGpusCaptureReplaysIntoIt)
{
  Record({});
  const Command replay = RunCommand({TEVTEST_REPLAY, capture, "--gpu", TEVTEST_RELAY_MODULE});
  EXPECT_EQ(replay.exit_code, 0) << replay.out;
  EXPECT_NE(replay.out.find(" 4165 copies, 4165 interrupts"), std::string::npos) << replay.out;
  EXPECT_NE(replay.out.find("result: agrees everywhere"), std::string::npos) << replay.out;
}

// The relay finds the reference GPU beside its own file when it is loaded through a link from
// elsewhere; TEVTEST_RELAY_CORE without a slash names a file of the working folder, as
// TEVTEST_GPU does (dlopen alone would search the library path for it).
TEST_F(RelayCapture, FindsItsCoreThroughALinkAndByAFileNameOfTheWorkingFolder)
{
  Record({});
  const std::filesystem::path module(TEVTEST_RELAY_MODULE);
  const std::filesystem::path folder = TempPath("relay_link");
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(module, folder / "relay.so");
  const Command linked = RunCommand({TEVTEST_REPLAY, capture, "--gpu", folder / "relay.so"});
  EXPECT_EQ(linked.exit_code, 0) << linked.out;
  EXPECT_NE(linked.out.find("result: agrees everywhere"), std::string::npos) << linked.out;

  const Command named = RunCommand({TEVTEST_REPLAY, capture, "--gpu", module},
                                   {"TEVTEST_RELAY_CORE=libtevtest_gpu_reference.so"},
                                   module.parent_path());
  EXPECT_EQ(named.exit_code, 0) << named.out;
  EXPECT_NE(named.out.find("result: agrees everywhere"), std::string::npos) << named.out;
  std::filesystem::remove_all(folder);
}

// The relay's create fails, and the stand-in ends the run.
TEST(RelayGpu, ACoreThatCannotBeLoadedEndsTheRunNamingIt)
{
  const Outcome run = RunWith({kRelay, "TEVTEST_RELAY_CORE=/nonexistent/core.so"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.text.find("Test 1"), std::string::npos) << run.text;
  EXPECT_NE(run.errors.find("relay GPU: cannot load its core: /nonexistent/core.so"),
            std::string::npos)
      << run.errors;
}

// Faults reach the relay's core: through the module with the fault switch the konst test's two
// 3/8 checks fail; through the plain reference, which has no switch, the run is refused.
TEST(RelayGpu, FaultsAreMadeByACoreWithTheFaultSwitchAndRefusedByOneWithout)
{
  const std::string faults = "TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one";
  const Outcome faulty = RunWith({kRelay, faults, "TEVTEST_PRESS_HOME_AFTER_SCANS=0",
                                  std::string("TEVTEST_RELAY_CORE=") + TEVTEST_FAULTY_MODULE});
  EXPECT_EQ(faulty.exit_code, 0) << faulty.errors;
  EXPECT_NE(faulty.text.find("Test 2 failed (65 subtests, 2 failures)"), std::string::npos)
      << faulty.text;

  const Outcome plain = RunWith({kRelay, faults});
  EXPECT_FALSE(plain.listened) << plain.errors;
  EXPECT_EQ(plain.exit_code, 2);
  EXPECT_NE(plain.errors.find("reference GPU: TEVTEST_GPU_FAULTS is set, but this reference GPU "
                              "has no fault switch"),
            std::string::npos)
      << plain.errors;
  EXPECT_NE(plain.errors.find("relay GPU: its core (reference GPU) could not be created"),
            std::string::npos)
      << plain.errors;
}

}  // namespace

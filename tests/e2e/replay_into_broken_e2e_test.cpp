// Replay into modules that break the contract (crash, hang, end the process, answer wrong):
// each named as the program names it, with its own status, and never a result of agreement or
// divergence.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module_run.h"
#include "program_run.h"
#include "run_text.h"

// Named: the tests of this executable are compiled as one unit.
namespace replay_into_broken_e2e {
namespace {

// Replay into modules that break the contract: named as the program names them.
struct ReplayBreak {
  const char* name;
  const char* module;
  std::vector<std::string> environment;  // set for the replay
  int exit_code;            // -1: ended by a signal
  const char* says;         // a regular expression over one line of its output, after the module
};

void PrintTo(const ReplayBreak& b, std::ostream* os) { *os << b.name; }

class ReplayIntoBroken : public ::testing::TestWithParam<ReplayBreak> {
protected:
  static std::string& CapturePath()
  {
    static std::string path = TempPath("broken_replay.tevcap");
    return path;
  }
  static void SetUpTestSuite()
  {
    const Outcome run = RunWith({"TEVTEST_CAPTURE=" + CapturePath(), "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
    ASSERT_EQ(ExitCode(run.status), 0) << run.errors;
  }
  static void TearDownTestSuite() { std::filesystem::remove(CapturePath()); }
};

TEST_P(ReplayIntoBroken, NamesTheModuleAndWhatItDid)
{
  // The time limit only against a guard that lets a hang pass.
  const Command replay =
      RunCommand({"timeout", "60", TEVTEST_REPLAY, CapturePath(), "--gpu", GetParam().module},
                 GetParam().environment);
  if (GetParam().exit_code == -1)
    EXPECT_NE(replay.exit_code, 0) << replay.out;  // ended by the signal, or a sanitizer's status
  else
    EXPECT_EQ(replay.exit_code, GetParam().exit_code) << replay.out;
  const std::regex line(std::string("tevtest-replay: ") + GetParam().module + ": the " +
                        GetParam().says);
  const std::vector<std::string> lines = Lines(replay.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return std::regex_match(l, line); }),
            1)
      << replay.out;
  // No result but that there is none.
  EXPECT_EQ(replay.out.find("result: agrees"), std::string::npos) << replay.out;
  EXPECT_EQ(replay.out.find("result: diverges"), std::string::npos) << replay.out;
  if (GetParam().exit_code == 4) {
    EXPECT_NE(replay.out.find("result: none: the GPU module ended the process\n"), std::string::npos)
        << replay.out;
  }
}

// The capture has 4165 finish interrupts; the 100th falls early in the sweep.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayIntoBroken,
    ::testing::Values(
        ReplayBreak{"Crashing", TEVTEST_MISBEHAVING_MODULE, {"TEVTEST_MISBEHAVE=crash:100"}, -1,
                    "misbehaving GPU crashed with SIGSEGV in (write_fifo|sync)"},
        ReplayBreak{"HangingInReadPe", TEVTEST_MISBEHAVING_MODULE,
                    {"TEVTEST_MISBEHAVE=hang_read_pe:100", "TEVTEST_GPU_TIMEOUT=1"}, 2,
                    R"(misbehaving GPU has not returned from read_pe in 1 s; ending .*)"},
        ReplayBreak{"HangingInWriteFifo", TEVTEST_MISBEHAVING_MODULE,
                    {"TEVTEST_MISBEHAVE=hang_write_fifo:100", "TEVTEST_GPU_TIMEOUT=1"}, 2,
                    R"(misbehaving GPU has not returned from write_fifo in 1 s; ending .*)"},
        // A module that ends the process gives no result, whatever status it names.
        ReplayBreak{"ExitingWithZero", TEVTEST_MISBEHAVING_MODULE, {"TEVTEST_MISBEHAVE=exit_0:100"}, 4,
                    R"(misbehaving GPU ended the process with exit\(0\) in write_fifo, which gives no outcome; ending with status 4)"},
        ReplayBreak{"ExitingWithOne", TEVTEST_MISBEHAVING_MODULE, {"TEVTEST_MISBEHAVE=exit_1:100"}, 4,
                    R"(misbehaving GPU ended the process with exit\(1\) in write_fifo, .*)"},
        ReplayBreak{"UnderscoreExiting", TEVTEST_MISBEHAVING_MODULE, {"TEVTEST_MISBEHAVE=_exit_0:100"}, 4,
                    R"(misbehaving GPU ended the process with _exit\(0\) in write_fifo, .*)"},
        ReplayBreak{"GivingUpWithError", TEVTEST_MISBEHAVING_MODULE, {"TEVTEST_MISBEHAVE=error_1:100"}, 4,
                    R"(misbehaving GPU ended the process with a C library function that calls exit in write_fifo, .*)"},
        ReplayBreak{"Aborting", TEVTEST_MISBEHAVING_MODULE, {"TEVTEST_MISBEHAVE=abort:100"}, -1,
                    "misbehaving GPU crashed with SIGABRT in write_fifo"},
        ReplayBreak{"OtherThreading", TEVTEST_BAD_THREADING, {}, 2,
                    R"(bad module answers threading\(\) with 7, .*)"},
        ReplayBreak{"CreateFails", TEVTEST_BAD_CREATE_FAILS, {}, 2,
                    R"(bad module could not be created \(create returned NULL\))"}),
    [](const ::testing::TestParamInfo<ReplayBreak>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace replay_into_broken_e2e

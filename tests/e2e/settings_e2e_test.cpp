// The program's settings from the environment, checked as it starts: a bad value of any of
// them stops it with that one line and status 2, before it listens for a client.
#include <chrono>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

const std::chrono::seconds kSettingGuard{90 * TEVTEST_TIME_FACTOR};  // only against a hang

struct BadSetting {
  const char* name;
  const char* setting;
  const char* value;
  const char* reason;
};

void PrintTo(const BadSetting& bad, std::ostream* out)
{
  *out << bad.setting << "=" << bad.value;
}

const char* const kEmptyValue = "empty (unset it for the default)";

const BadSetting kBadSettings[] = {
    {"GpuTimeoutWord", "TEVTEST_GPU_TIMEOUT", "abc",
     "not a number of seconds (0 to 4294967295; 0 waits for ever)"},
    {"GpuTimeoutEmpty", "TEVTEST_GPU_TIMEOUT", "", kEmptyValue},
    {"GpuNotesUnknown", "TEVTEST_GPU_NOTES", "everything", "not known (all is)"},
    {"HomePressNegative", "TEVTEST_PRESS_HOME_AFTER_SCANS", "-3",
     "not a number of scans (0 to 2147483647)"},
    {"GpuEmpty", "TEVTEST_GPU", "", kEmptyValue},
    {"CaptureEmpty", "TEVTEST_CAPTURE", "", kEmptyValue},
    {"GpuFaultsEmpty", "TEVTEST_GPU_FAULTS", "", kEmptyValue},
    {"FifoRecordEmpty", "TEVTEST_FIFO_RECORD", "", kEmptyValue},
    {"MemalignRecordEmpty", "TEVTEST_MEMALIGN_RECORD", "", kEmptyValue},
};

class ProgramSetting : public ::testing::TestWithParam<BadSetting> {
};

TEST_P(ProgramSetting, BadValueStopsTheProgramBeforeItListens)
{
  const BadSetting& bad = GetParam();
  ProgramRun run({std::string(bad.setting) + "=" + bad.value});
  ASSERT_TRUE(run.Started());
  const int status = run.WaitForExit(kSettingGuard);
  ASSERT_NE(status, -1) << "the program did not stop: " << run.Stderr();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(run.Stderr(),
            std::string("tevtest: ") + bad.setting + "=" + bad.value + ": " + bad.reason + "\n");
  EXPECT_EQ(run.Stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Values, ProgramSetting, ::testing::ValuesIn(kBadSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a FIFO for the capture would wait for a reader that never comes, before the program
// says anything.
TEST(ProgramSettingFile, ACaptureIntoAFifoStopsTheProgramBeforeItListens)
{
  const std::string fifo = TempPath("capture.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProgramRun run({"TEVTEST_CAPTURE=" + fifo});
  ASSERT_TRUE(run.Started());
  const int status = run.WaitForExit(kSettingGuard);
  unlink(fifo.c_str());
  ASSERT_NE(status, -1) << "the program did not stop: " << run.Stderr();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(run.Stderr(), "tevtest: TEVTEST_CAPTURE=" + fifo +
                              ": is a FIFO or a socket; a capture is written to a file\n");
}

}  // namespace

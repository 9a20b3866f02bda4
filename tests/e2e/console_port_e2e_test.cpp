// Where the program's console listens on the host. TEVTEST_PORT places it on a port of its
// own (every other end-to-end test runs that way, side by side); unset, the program
// listens on the console's own port 16784; a value that is not a port number stops it
// with a line saying so, instead of a silent fallback to 16784.
#include <chrono>
#include <ostream>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using std::chrono::seconds;

const seconds kHangGuard{90 * TEVTEST_TIME_FACTOR};  // only against a hang

struct BadPort {
  const char* name;
  const char* value;
};

void PrintTo(const BadPort& bad, std::ostream* out)
{
  *out << bad.name;
}

const BadPort kBadPorts[] = {
    {"Empty", ""},
    {"Word", "abc"},
    {"Zero", "0"},
    {"OneTooLarge", "65536"},
    {"Huge", "99999999999999999999"},
    {"Negative", "-1"},
    {"WithPlusSign", "+8080"},
    {"LeadingSpace", " 8080"},
    {"TrailingText", "8080x"},
    {"Hexadecimal", "0x1f90"},
};

class ConsolePortNotAPortNumber : public ::testing::TestWithParam<BadPort> {
};

TEST_P(ConsolePortNotAPortNumber, StopsTheProgramWithALineAndStatus2)
{
  const std::string value = GetParam().value;
  ProgramRun run({"TEVTEST_PORT=" + value, "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  ASSERT_TRUE(run.Started());
  const int status = run.WaitForExit(kHangGuard);
  ASSERT_NE(status, -1) << "the program did not stop: " << run.Stderr();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(run.Stderr(),
            "tevtest: TEVTEST_PORT=\"" + value + "\" is not a port number (1 to 65535)\n");
  EXPECT_EQ(run.Stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Values, ConsolePortNotAPortNumber, ::testing::ValuesIn(kBadPorts),
                         [](const auto& info) { return std::string(info.param.name); });

// The only test that needs the console's own port; it waits its turn for it.
TEST(ConsolePortUnplaced, WithoutTevtestPortTheProgramListensOn16784)
{
  ProgramRun run({"TEVTEST_PRESS_HOME_AFTER_SCANS=0"}, ConsolePort::kUnplaced);
  ASSERT_TRUE(run.Started());
  ASSERT_EQ(run.Port(), 16784);
  ASSERT_EQ(run.FirstStderrLine(kHangGuard), "tevtest: waiting for a client on 0.0.0.0:16784");
  ConsoleClient client(run);
  ASSERT_TRUE(client.Connected());
  const std::string text = client.ReadUntilClosed(kHangGuard);
  EXPECT_EQ(text.substr(0, 13), "Hello world!\n");
  ASSERT_GE(text.size(), 17u);
  EXPECT_EQ(text.substr(text.size() - 17), "Shutting down...\n");
  const int status = run.WaitForExit(kHangGuard);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

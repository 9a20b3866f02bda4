// TEVTEST_GPU_TIMEOUT counts only the time the program waits for its GPU. The close after the
// closing line waits for the client instead (it reads what the client still sends until the
// client closes or goes quiet, for up to a few seconds), and a close far longer than the
// timeout is no GPU gone silent: the run ends normally, its report whole.
#include <chrono>
#include <string>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "program_run.h"

// Named: the tests of this executable are compiled as one unit.
namespace gpu_timeout_e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const seconds kGuard{90 * TEVTEST_TIME_FACTOR};  // only against a hang; a short run takes far less
const std::string kGreeting = "Hello world!\n";
const std::string kClosingLine = "Shutting down...\n";
// How long the client keeps the close busy: clearly longer than the timeout of 1 s.
constexpr milliseconds kBusyClose{2500};

TEST(GpuTimeout, DoesNotRunWhileTheProgramClosesItsConsole)
{
  // Home at the first scan: a short run.
  ProgramRun run({"TEVTEST_GPU_TIMEOUT=1", "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  ASSERT_TRUE(run.Started()) << "cannot start " << TEVTEST_PROGRAM;
  ASSERT_NE(run.Port(), 0) << run.Stderr();
  const std::string waiting =
      "tevtest: waiting for a client on 127.0.0.1:" + std::to_string(run.Port());
  ASSERT_EQ(run.FirstStderrLine(kGuard), waiting);

  ConsoleClient client(run);
  ASSERT_TRUE(client.Connected());
  // Reads the report up to the closing line, after which the program closes.
  std::string text;
  const Clock::time_point give_up = Clock::now() + kGuard;
  while (text.find(kClosingLine) == std::string::npos && !client.Closed() && Clock::now() < give_up)
    text += client.ReadAtLeast(1, seconds(1));
  ASSERT_NE(text.find(kClosingLine), std::string::npos) << text;
  const Clock::time_point close_began = Clock::now();
  // Then sends a byte every tenth of a second for two and a half, reading nothing: the close
  // reads them all that time, with no wait for the GPU.
  while (Clock::now() - close_began < kBusyClose) {
    client.Send("x");
    std::this_thread::sleep_for(milliseconds(100));
  }
  text += client.ReadUntilClosed(kGuard);
  EXPECT_TRUE(client.Closed()) << "the program kept the connection open";

  const int status = run.WaitForExit(kGuard);
  const auto close_lasted = Clock::now() - close_began;
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.Stderr();
  EXPECT_EQ(run.Stderr(), waiting + "\ntevtest: GPU: reference GPU (built in)\n")
      << "the timeout's line, or another";
  EXPECT_EQ(run.Stdout(), "");
  // The whole report: the greeting first, the closing line last.
  ASSERT_GE(text.size(), kGreeting.size() + kClosingLine.size()) << text;
  EXPECT_EQ(text.substr(0, kGreeting.size()), kGreeting) << text;
  EXPECT_EQ(text.find(kClosingLine), text.size() - kClosingLine.size()) << text;
  EXPECT_NE(text.find("Test 2 "), std::string::npos) << "a test's line is missing: " << text;
  // Without this the timeout was never put to the test.
  EXPECT_GE(close_lasted, kBusyClose) << "the close was not longer than the timeout";
}

}  // namespace
}  // namespace gpu_timeout_e2e

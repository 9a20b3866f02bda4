// The built program end to end: started as a process, served to a real TCP client.
//
// Home is pressed at the first controller scan (TEVTEST_PRESS_HOME_AFTER_SCANS=0) so that a
// run stays short; between the greeting and the closing line any report lines may come.
#include <chrono>
#include <string>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using std::chrono::seconds;

const seconds kGuard{90 * TEVTEST_TIME_FACTOR};  // only against a hang; a normal run takes far less
const std::string kGreeting = "Hello world!\n";
const std::string kClosingLine = "Shutting down...\n";
// What the program says on standard error once its GPU starts.
const std::string kGpuLine = "tevtest: GPU: reference GPU (built in)\n";

// What the program says on standard error while it waits for its client on the port.
std::string WaitingLine(unsigned short port)
{
  return "tevtest: waiting for a client on 127.0.0.1:" + std::to_string(port);
}

class ProgramEndToEnd : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(run_.Started()) << "cannot start " << TEVTEST_PROGRAM;
    // The line comes once the port is bound and the program waits in accept.
    ASSERT_NE(run_.Port(), 0);
    ASSERT_EQ(run_.FirstStderrLine(kGuard), WaitingLine(run_.Port()))
        << "the program did not reach its wait for a client";
  }

  // A run ended normally with result 0, and wrote none of its own text to its output
  // streams: on standard error only where it waited and which GPU it used.
  void ExpectCleanExit()
  {
    const int status = run_.WaitForExit(kGuard);
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run_.Stdout(), "");
    EXPECT_EQ(run_.Stderr(), WaitingLine(run_.Port()) + "\n" + kGpuLine);
  }

  // The whole conversation: the greeting first, the closing line last, every line ended,
  // then the connection closes.
  void ExpectServedRun()
  {
    ConsoleClient client(run_);
    ASSERT_TRUE(client.Connected());
    const std::string text = client.ReadUntilClosed(kGuard);
    EXPECT_TRUE(client.Closed()) << "the program kept the connection open";
    ASSERT_GE(text.size(), kGreeting.size() + kClosingLine.size()) << text;
    EXPECT_EQ(text.substr(0, kGreeting.size()), kGreeting);
    EXPECT_EQ(text.substr(text.size() - kClosingLine.size()), kClosingLine)
        << text.substr(text.size() > 400 ? text.size() - 400 : 0);
    EXPECT_EQ(text.find(kClosingLine), text.size() - kClosingLine.size())
        << "the closing line came before the end";
    ExpectCleanExit();
  }

  ProgramRun run_{{"TEVTEST_PRESS_HOME_AFTER_SCANS=0"}};
};

TEST_F(ProgramEndToEnd, GreetsFirstClosesLastAndExitsZero)
{
  ExpectServedRun();
}

TEST_F(ProgramEndToEnd, ClientThatHangsUpAfterGreetingDoesNotStopTheRun)
{
  {
    ConsoleClient client(run_);
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadAtLeast(kGreeting.size(), kGuard).substr(0, kGreeting.size()),
              kGreeting);
    client.Reset();
  }
  ExpectCleanExit();
}

TEST_F(ProgramEndToEnd, ClientConnectingSecondsLaterIsServed)
{
  std::this_thread::sleep_for(seconds(2));
  EXPECT_TRUE(run_.Running()) << "the program gave up waiting for its client";
  ExpectServedRun();
}

}  // namespace

// The client starting the program itself (--spawn), with a fake program.
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "client_process.h"
#include "scripted_server.h"

namespace tevclient::testing_support {
namespace {

struct FakeProgram {
  std::vector<std::string> env;  // FAKE_TEVTEST_* settings
  std::string stream;
};

struct SpawnCase {
  const char* name;
  FakeProgram program;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> shown;
};

std::vector<SpawnCase> spawn_cases() {
  const std::string passing = run_stream({});
  return {
      // It listens only after a while: the client keeps trying.
      {"PassingProgramListeningLate",
       {{"FAKE_TEVTEST_LISTEN_DELAY=150", "FAKE_TEVTEST_SAY=listening \x1b[1msoon"}, passing},
       {},
       0,
       {"Program " FAKE_TEVTEST_PATH " exited with status 0\n",
        // Its own output comes as whole lines of its own.
        "program: listening \\x1b[1msoon\n"}},
      {"ProgramExitsNonZero",
       {{"FAKE_TEVTEST_EXIT=3"}, passing},
       {},
       6,
       {"Result: program failed: " FAKE_TEVTEST_PATH " exited with status 3 (exit status 6)"}},
      {"ProgramEndsBeforeListening",
       {{"FAKE_TEVTEST_NO_LISTEN=1", "FAKE_TEVTEST_EXIT=4"}, ""},
       {"--connect-timeout", std::to_string(15 * TEVTEST_TIME_FACTOR)},
       6,
       {"exited with status 4 before accepting a connection"}},
      {"ProgramCutsTheStreamAndFails",
       {{"FAKE_TEVTEST_EXIT=1"}, run_stream({}, false)},
       {},
       2,
       {"Program " FAKE_TEVTEST_PATH " exited with status 1\n"}},
      {"ProgramGoesQuiet",
       {{"FAKE_TEVTEST_HOLD=1"}, "Hello world!\nprogress: 0\n"},
       {"--inactivity-timeout", "0.3"},
       3,
       {"(stopped by the client)"}},
  };
}

class ClientSpawn : public testing::TestWithParam<SpawnCase> {};

TEST_P(ClientSpawn, ReportsTheProgramsExit) {
  const SpawnCase& c = GetParam();
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", c.program.stream);
  const std::uint16_t port = unused_port();
  std::vector<std::string> env = c.program.env;
  env.push_back("FAKE_TEVTEST_PORT=" + std::to_string(port));
  env.push_back("FAKE_TEVTEST_STREAM=" + dir + "/stream");
  env.push_back("FAKE_TEVTEST_PID_FILE=" + dir + "/pid");
  std::vector<std::string> args = {"--spawn", FAKE_TEVTEST_PATH, "--address",
                                   "127.0.0.1:" + std::to_string(port), "--overall-timeout",
                                   std::to_string(20 * TEVTEST_TIME_FACTOR)};
  args.insert(args.end(), c.args.begin(), c.args.end());

  const ClientRun run = run_program(TEVTEST_CLIENT_PATH, args, env);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  for (const std::string& text : c.shown) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\nin:\n" << run.out << run.err;
  }
  // Whatever happened, the program is gone (and reaped) when the client returns.
  const std::string pid_text = read_file(dir + "/pid");
  ASSERT_FALSE(pid_text.empty());
  EXPECT_EQ(kill(std::stoi(pid_text), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

INSTANTIATE_TEST_SUITE_P(Fake, ClientSpawn, testing::ValuesIn(spawn_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientSpawn, AProgramThatCannotStart) {
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH, {"--spawn", "/nonexistent/tevtest", "--address",
                            "127.0.0.1:" + std::to_string(unused_port())});
  EXPECT_EQ(run.status, 6) << run.out << run.err;
  const bool cannot_start =
      run.out.find("program failed: cannot start /nonexistent/tevtest") != std::string::npos;
#ifdef TEVTEST_UNDER_EMULATOR
  // Under user-mode emulation the start itself succeeds and the child then exits with 127,
  // as a shell reports a missing program.
  const bool exited_127 =
      run.out.find("/nonexistent/tevtest exited with status 127") != std::string::npos;
  EXPECT_TRUE(cannot_start || exited_127) << run.out;
#else
  EXPECT_TRUE(cannot_start) << run.out;
#endif
}

}  // namespace
}  // namespace tevclient::testing_support

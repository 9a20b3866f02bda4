// The client's replay of a recorded run (--capture), with a stand-in for tevtest-replay that
// never ends: a copy of the client in a folder of its own finds it beside itself, as it finds
// the real one in the build and an install.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client_process.h"
#include "scripted_server.h"

#ifdef TEVTEST_CLIENT_EXECUTABLE
namespace tevclient::testing_support {
namespace {

namespace fs = std::filesystem;

// DIR/bin/tevtest-client (a copy of the client), DIR/bin/tevtest-replay, a shell script whose
// body is `replay`, and DIR/lib's faults module (empty: only the stand-in reads it, and it
// does not).
std::string client_beside_a_replay(const std::string& dir, const std::string& replay) {
  fs::create_directories(dir + "/bin");
  fs::create_directories(dir + "/lib");
  const std::string client = dir + "/bin/tevtest-client";
  fs::copy_file(TEVTEST_CLIENT_EXECUTABLE, client);
  fs::permissions(client, fs::perms::owner_all);
  write_file(dir + "/bin/tevtest-replay", "#!/bin/sh\n" + replay);
  fs::permissions(dir + "/bin/tevtest-replay", fs::perms::owner_all);
  write_file(dir + "/lib/libtevtest_gpu_reference_faults.so", "");
  return client;
}

// A tevtest-replay that writes its pid, arguments and fault switches into DIR, then sleeps.
std::string client_beside_a_sleeping_replay(const std::string& dir) {
  return client_beside_a_replay(
      dir, "echo \"$*\" > '" + dir + "/replay_args'\n"
           "echo \"$TEVTEST_GPU_FAULTS\" > '" + dir + "/replay_faults'\n"
           "echo $$ > '" + dir + "/replay_pid.new' && mv '" + dir + "/replay_pid.new' '" + dir +
           "/replay_pid'\n"
           "exec sleep 60\n");
}

// The konst test's two V3_8 checks read 95: "konst 3/8 rounds down", a mistake with a switch.
std::string konst_failing_stream() {
  return run_stream({{2, 6, "gxtest/tev.cpp", 258, "konst test failed; actual 95, expected 96"},
                     {2, 38, "gxtest/tev.cpp", 258, "konst test failed; actual 95, expected 96"}});
}

struct EndedReplay {
  const char* name;
  int signal;  // 0: the overall timeout ends it
  int status;
  const char* outcome;
  const char* line;
};

void PrintTo(const EndedReplay& c, std::ostream* os) { *os << c.name; }

class ReplayEnding : public testing::TestWithParam<EndedReplay> {};

// Ctrl-C, SIGTERM and the overall timeout end the client within a second while it replays,
// tevtest-replay stopped, the run ending as interrupted or timed out, the files written.
TEST_P(ReplayEnding, WithinASecondAndTheReplayStopped) {
  const EndedReplay& c = GetParam();
  const std::string dir = scratch_directory();
  const std::string client = client_beside_a_sleeping_replay(dir);
  write_file(dir + "/stream", konst_failing_stream());
  // Long enough, also under the sanitizers, for the fake run and its diagnosis to be over.
  constexpr double deadline = 3;
  const std::vector<std::string> args = {
      "--plain", "--spawn", FAKE_TEVTEST_PATH, "--capture", dir + "/run.tevcap", "--json",
      dir + "/r.json", "--junit", dir + "/r.xml", "--overall-timeout",
      c.signal ? "60" : "3"};
  const std::vector<std::string> env = {"FAKE_TEVTEST_STREAM=" + dir + "/stream"};
  ClientRun run;
  double after_the_end = 0;  // seconds from the signal, or from the overall deadline
  if (c.signal) {
    const SignalledRun ended = run_program_signalled(
        client, args, env, [&] { return !read_file(dir + "/replay_pid").empty(); }, c.signal,
        30000);
    run = ended.run;
    after_the_end = ended.seconds_after_signal;
  } else {
    const auto started = std::chrono::steady_clock::now();
    run = run_program(client, args, env);
    after_the_end =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() -
        deadline;
  }
  // The replay was begun, with the recording and the named mistake's switch.
  const std::string pid = read_file(dir + "/replay_pid");
  ASSERT_FALSE(pid.empty()) << run.out << run.err;
  EXPECT_EQ(read_file(dir + "/replay_args"),
            dir + "/run.tevcap --gpu " + dir + "/bin/../lib/libtevtest_gpu_reference_faults.so\n");
  EXPECT_EQ(read_file(dir + "/replay_faults"), "konst_three_eighths_off_by_one\n");

  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_LT(after_the_end, 1.0 * TEVTEST_TIME_FACTOR) << run.out;
  EXPECT_NE(run.out.find(std::string("\n  Replay: ") + c.line + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(fmt::format("Result: {} (exit status {})", c.outcome, c.status)),
            std::string::npos)
      << run.out;
  EXPECT_EQ(kill(std::stoi(pid), 0), -1) << "tevtest-replay still runs";
  EXPECT_EQ(errno, ESRCH);
  const auto json = nlohmann::json::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(json["exit_status"], c.status);
  EXPECT_EQ(json["outcome"], c.outcome);
  EXPECT_EQ(json["replay_confirmation"]["confirmed"], false);
  EXPECT_EQ(json["replay_confirmation"]["line"], c.line);
  EXPECT_FALSE(read_file(dir + "/r.xml").empty());
}

INSTANTIATE_TEST_SUITE_P(
    SleepingReplay, ReplayEnding,
    testing::Values(
        EndedReplay{"Interrupt", SIGINT, 2, "incomplete: interrupted while the run was replayed",
                    "no replay: interrupted"},
        EndedReplay{"Terminate", SIGTERM, 2, "incomplete: interrupted while the run was replayed",
                    "no replay: interrupted"},
        EndedReplay{"OverallTimeout", 0, 4, "overall timeout after 3.0s while the run was replayed",
                    "no replay: overall timeout after 3.0s"}),
    [](const auto& info) { return std::string(info.param.name); });

// The compare check's second run reads 0 where the colour combiner's reds compare greater: its
// alpha compare reads the alpha inputs, or takes b against a. The one check cannot tell the two
// apart, and a copy may; each is replayed, and each that every copy confirms is named.
struct Alternatives {
  const char* name;
  const char* confirmed_faults;  // the switches the stand-in agrees with, one a line
  bool confirmed;
  std::vector<std::string> faults;  // of the replay the line tells of
  const char* line;
};

void PrintTo(const Alternatives& c, std::ostream* os) { *os << c.name; }

class ReplayedAlternatives : public testing::TestWithParam<Alternatives> {};

TEST_P(ReplayedAlternatives, EachIsReplayedAndEveryOneConfirmedIsNamed) {
  const Alternatives& c = GetParam();
  const std::string dir = scratch_directory();
  write_file(dir + "/agrees", c.confirmed_faults);
  const std::string client = client_beside_a_replay(
      dir, "echo \"$TEVTEST_GPU_FAULTS\" >> '" + dir + "/replayed'\n"
           "if grep -qx \"$TEVTEST_GPU_FAULTS\" '" + dir + "/agrees'; then\n"
           "  echo 'replayed 1024 stream bytes, 1234 copies, 1234 interrupts, 1234 PE reads in 0.01 s'\n"
           "  echo 'result: agrees everywhere'; exit 0\n"
           "fi\n"
           "echo 'divergence: copy 1233 (test 1, before the test'\\''s end at 63489 subtests) "
           "differs in 1 of its 4 bytes at 0x00050000; the first at byte 3'\n"
           "echo 'result: diverges'; exit 1\n");
  write_file(dir + "/stream", run_stream({{1, 63489, "gxtest/tev.cpp", 160,
                                           "Mismatch on run 1: expected 255, got 0"}}));
  const ClientRun run = run_program(
      client, {"--plain", "--spawn", FAKE_TEVTEST_PATH, "--capture", dir + "/run.tevcap",
               "--json", dir + "/r.json", "--overall-timeout", "60"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("consistent with \"compare reads the alpha inputs\" or \"compare "
                         "operands swapped\""),
            std::string::npos)
      << run.out;
  // Both replayed, in the diagnosis's order.
  EXPECT_EQ(read_file(dir + "/replayed"),
            "alpha_compare_reads_alpha_inputs\ncompare_operands_swapped\n");
  EXPECT_NE(run.out.find(std::string("\n  Replay: ") + c.line + "\n"), std::string::npos) << run.out;
  const auto json = nlohmann::json::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(json["replay_confirmation"]["confirmed"], c.confirmed);
  EXPECT_EQ(json["replay_confirmation"]["faults"], c.faults);
  EXPECT_EQ(json["replay_confirmation"]["line"], c.line);
}

INSTANTIATE_TEST_SUITE_P(
    ScriptedReplay, ReplayedAlternatives,
    testing::Values(
        Alternatives{"Both", "alpha_compare_reads_alpha_inputs\ncompare_operands_swapped\n", true,
                     {"alpha_compare_reads_alpha_inputs"},
                     "confirmed: the reference GPU with \"compare reads the alpha inputs\" gives "
                     "this GPU's output on every copy (1,234); so does the one with \"compare "
                     "operands swapped\" (no copy tells them apart)"},
        Alternatives{"TheSecond", "compare_operands_swapped\n", true, {"compare_operands_swapped"},
                     "confirmed: the reference GPU with \"compare operands swapped\" gives this "
                     "GPU's output on every copy (1,234)"},
        // The first difference of the first choice replayed, and its switches.
        Alternatives{"Neither", "", false, {"alpha_compare_reads_alpha_inputs"},
                     "not confirmed: first difference at copy 1233 (test 1, before the test's end "
                     "at 63489 subtests)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tevclient::testing_support
#endif

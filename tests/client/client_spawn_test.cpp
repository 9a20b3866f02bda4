// The client starting the program itself (--spawn), with a fake program.
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <filesystem>
#include <chrono>
#include <fmt/format.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>
#include <functional>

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

// Printed by its name: the default shows the bytes of its pointers, which differ per build.
void PrintTo(const SpawnCase& c, std::ostream* os) { *os << c.name; }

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
  // The program picks its port and names it: no port is probed and hoped to stay free.
  std::vector<std::string> env = c.program.env;
  env.push_back("FAKE_TEVTEST_STREAM=" + dir + "/stream");
  env.push_back("FAKE_TEVTEST_PID_FILE=" + dir + "/pid");
  std::vector<std::string> args = {"--spawn", FAKE_TEVTEST_PATH, "--overall-timeout",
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
  const ReservedPort refusing;
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH, {"--spawn", "/nonexistent/tevtest", "--address", refusing.address()});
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

// A spawned program that ends before it says where it listens has no address to name.
TEST(ClientSpawn, AProgramThatNeverListenedIsGivenNoAddress) {
  const std::string dir = scratch_directory();
  const ClientRun run = run_program(TEVTEST_CLIENT_PATH, {"--spawn", "/nonexistent/tevtest", "--html",
                                                          dir + "/page.html"});
  EXPECT_EQ(run.status, 6) << run.out << run.err;
  EXPECT_NE(run.out.find("no program answered (it never listened)\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("answered at \n"), std::string::npos) << run.out;
  const std::string page = read_file(dir + "/page.html");
  EXPECT_NE(page.find("<dt>Program at</dt><dd>none (it never listened)</dd>"), std::string::npos);
}

// The fake program's process id, written at its start, is no longer a process.
void expect_gone(const std::string& pid_file) {
  const std::string pid_text = read_file(pid_file);
  ASSERT_FALSE(pid_text.empty());
  EXPECT_EQ(kill(std::stoi(pid_text), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ClientSpawn, WithoutAnAddressTheProgramPicksALoopbackPortAndNamesIt) {
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", run_stream({{1, 3, "gxtest/tev.cpp", 1, "Got 1, expected 2"}}));
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH,
      {"--spawn", FAKE_TEVTEST_PATH, "--json", dir + "/r.json", "--overall-timeout", "20"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_PORT_FILE=" + dir + "/port",
       "FAKE_TEVTEST_ENV_FILE=" + dir + "/env",
       "TEVTEST_PORT=16784"});  // the client's own setting is not what the program gets
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(read_file(dir + "/env"), "127.0.0.1:0");
  const int port = std::stoi(read_file(dir + "/port"));
  EXPECT_NE(port, 16784);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(run.out.find("program: fake_tevtest: waiting for a client on " + address +
                         "\nConnecting to " + address + "...\nConnected to " + address + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("program at " + address), std::string::npos) << run.out;
  EXPECT_EQ(nlohmann::json::parse(read_file(dir + "/r.json"))["address"], address);
}

TEST(ClientSpawn, AProgramThatIgnoresTevtestPortIsExplained) {
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", run_stream({}));
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH, {"--spawn", FAKE_TEVTEST_PATH, "--connect-timeout", "0.3"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_IGNORE_PORT=1",
       "FAKE_TEVTEST_PORT=0",
       "FAKE_TEVTEST_PID_FILE=" + dir + "/pid"});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_NE(run.out.find("(a program that does not listen where TEVTEST_PORT says, such as an "
                         "emulator, needs --address 127.0.0.1:16784)"),
            std::string::npos)
      << run.out;
}

// With an address given, the program gets its port as given, over the whole range; a port
// outside it is refused before anything starts.
TEST(ClientSpawn, AGivenAddressPassesItsPortInTevtestPort) {
  const struct {
    const char* port;
    int status;
    const char* given;  // TEVTEST_PORT as the program saw it; null: it never started
  } cases[] = {{"1", 6, "1"}, {"65535", 6, "65535"}, {"16784", 6, "16784"},
               {"0", 7, nullptr}, {"65536", 7, nullptr}};
  for (const auto& c : cases) {
    const std::string dir = scratch_directory();
    const ClientRun run = run_program(
        TEVTEST_CLIENT_PATH,
        {"--address", std::string("127.0.0.1:") + c.port, "--spawn", FAKE_TEVTEST_PATH},
        {"FAKE_TEVTEST_NO_LISTEN=1", "FAKE_TEVTEST_ENV_FILE=" + dir + "/env",
         "FAKE_TEVTEST_PID_FILE=" + dir + "/pid"});
    EXPECT_EQ(run.status, c.status) << c.port << run.out << run.err;
    if (c.given) {
      EXPECT_EQ(read_file(dir + "/env"), c.given) << c.port;
    } else {
      EXPECT_EQ(read_file(dir + "/pid"), "") << c.port;
    }
  }
}

TEST(ClientSpawn, TheProgramGetsItsArguments) {
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", run_stream({}));
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH,
      {"--spawn", FAKE_TEVTEST_PATH, "game.dol", "two words", "--overall-timeout", "20", "--",
       "-b", "--exec=x"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_ARGS_FILE=" + dir + "/args"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(read_file(dir + "/args"), "game.dol\ntwo words\n-b\n--exec=x\n");
}

TEST(ClientSpawn, GpuGivesTheProgramItsGpuModule) {
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", run_stream({}));
  for (const bool given : {true, false}) {
    std::vector<std::string> args = {"--spawn", FAKE_TEVTEST_PATH, "--overall-timeout", "20"};
    if (given) args.insert(args.end(), {"--gpu", "modules/my gpu.so"});
    const ClientRun run = run_program(
        TEVTEST_CLIENT_PATH, args,
        {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_GPU_FILE=" + dir + "/gpu",
         "TEVTEST_GPU=client.so"});  // the client's own setting is not what --gpu passes
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(read_file(dir + "/gpu"), given ? "modules/my gpu.so" : "client.so");
  }
}

TEST(ClientSpawn, NoProgramAnsweringIsNotCalledAProgramAt) {
  const ReservedPort refusing;
  const std::string address = refusing.address();
  const ClientRun run = run_program(TEVTEST_CLIENT_PATH, {address, "--connect-timeout", "0.2"});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_NE(run.out.find("Connecting to " + address + "...\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("program at"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("no program answered at " + address), std::string::npos) << run.out;
}

TEST(ClientSpawn, AClosedOutputEndsTheClientQuietlyAndStopsTheProgram) {
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", "Hello world!\n");
  const auto started = std::chrono::steady_clock::now();
  // The program sends a failure line every 5 ms for ever; the reader goes after 300 bytes.
  const ClientRun run = run_program_closing_output(
      TEVTEST_CLIENT_PATH, {"--spawn", FAKE_TEVTEST_PATH, "--overall-timeout", "30"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_TRICKLE=1",
       "FAKE_TEVTEST_PID_FILE=" + dir + "/pid"},
      300);
  EXPECT_EQ(run.out.size(), 300u);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, "") << "quietly";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  expect_gone(dir + "/pid");
}

TEST(ClientRetries, ARunThatEndsEarlyIsRepeatedAndFailuresThatPassElsewhereAreFlakes) {
  const std::string dir = scratch_directory();
  // Attempt 1 fails subtest 5 and is cut in the random phase; attempt 2 runs to the end and
  // fails subtest 7 (passed in attempt 1) and 9 (failed in attempt 1 as well).
  std::string cut = "Hello world!\nSubtest 5 failed in gxtest/tev.cpp on line 1: Got 1, expected 2\n"
                    "Subtest 9 failed in gxtest/tev.cpp on line 1: Got 1, expected 2\n";
  for (unsigned i = 0; i < 0x4000; i += 256) cut += fmt::format("progress: {:x}\n", i);
  write_file(dir + "/stream_1", cut);
  write_file(dir + "/stream_2", run_stream({{1, 7, "gxtest/tev.cpp", 1, "Got 3, expected 2"},
                                            {1, 9, "gxtest/tev.cpp", 1, "Got 1, expected 2"}}));
  const std::vector<std::string> env = {
      "FAKE_TEVTEST_STREAM_1=" + dir + "/stream_1", "FAKE_TEVTEST_STREAM_2=" + dir + "/stream_2",
      "FAKE_TEVTEST_COUNTER_FILE=" + dir + "/count", "FAKE_TEVTEST_EXIT=0"};
  const std::vector<std::string> args = {"--spawn", FAKE_TEVTEST_PATH, "--json", dir + "/r.json",
                                         "--junit", dir + "/r.xml", "--overall-timeout", "30"};

  std::vector<std::string> no_retry = args;
  ClientRun run = run_program(TEVTEST_CLIENT_PATH, no_retry, env);
  EXPECT_EQ(run.status, 2) << run.out << run.err;

  write_file(dir + "/count", "0");
  std::vector<std::string> retry = args;
  retry.insert(retry.end(), {"--retries", "2"});
  run = run_program(TEVTEST_CLIENT_PATH, retry, env);
  EXPECT_EQ(run.status, 1) << run.out << run.err;  // subtest 9 failed twice
  EXPECT_NE(run.out.find("trying again: attempt 2 of 3"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Attempts: 2\n  attempt 1: incomplete: the stream ended before"),
            std::string::npos)
      << run.out;
  const auto json = nlohmann::json::parse(read_file(dir + "/r.json"));
  ASSERT_EQ(json["attempts"].size(), 2u);
  EXPECT_EQ(json["attempts"][0]["exit_status"], 2);
  EXPECT_EQ(json["attempts"][0]["tests"][0]["failures"].size(), 2u);
  EXPECT_EQ(json["attempts"][0]["tests"][0]["subtests_reached"], 2047 + 0x3f00);
  EXPECT_FALSE(json["attempts"][1].contains("tests")) << "the last attempt is the top level";
  const auto& failures = json["tests"][0]["failures"];
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0]["outcome"], "flake");
  EXPECT_EQ(failures[0]["reason"], "flake: passed in attempt 1");
  EXPECT_EQ(failures[1]["outcome"], "fail");
  ASSERT_EQ(json["flakes_from_earlier_attempts"].size(), 1u);
  EXPECT_EQ(json["flakes_from_earlier_attempts"][0]["subtest"], 5);
  EXPECT_EQ(json["counts"]["flakes"], 2);
  EXPECT_EQ(json["counts"]["unexpected_failures"], 1);
  EXPECT_EQ(read_file(dir + "/count"), "2\n");
}

// Ctrl-C, SIGTERM and the overall timeout end the client within a second in every phase,
// with what is known written.
struct EndingCase {
  const char* name;
  std::vector<std::string> program_env;  // FAKE_TEVTEST_* beside the stream
  std::string stream;
  int signal;  // 0: the overall timeout (0.5 s) ends it
  int status;
  const char* outcome;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

std::vector<EndingCase> ending_cases() {
  const std::string failure = "Subtest 5 failed in gxtest/tev.cpp on line 1: Got 1, expected 2\n";
  return {
      {"InterruptWhileConnecting", {"FAKE_TEVTEST_LISTEN_DELAY=60000"}, "", SIGINT, 2,
       "incomplete: interrupted while connecting"},
      {"TerminateWhileReading", {"FAKE_TEVTEST_HOLD=1"}, "Hello world!\n" + failure, SIGTERM, 2,
       "incomplete: interrupted; last test seen: 1"},
      // A closed terminal or session ends it like SIGTERM.
      {"HangUpWhileReading", {"FAKE_TEVTEST_HOLD=1"}, "Hello world!\n" + failure, SIGHUP, 2,
       "incomplete: interrupted; last test seen: 1"},
      {"OverallTimeoutWhileConnecting", {"FAKE_TEVTEST_LISTEN_DELAY=60000"}, "", 0, 4,
       "overall timeout after 0.5s while connecting"},
      {"OverallTimeoutWhileReading", {"FAKE_TEVTEST_HOLD=1"}, "Hello world!\n" + failure, 0, 4,
       "overall timeout after 0.5s; last test seen: 1"},
  };
}

class ClientEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(ClientEnding, WithinASecondWithTheFilesWritten) {
  const EndingCase& c = GetParam();
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", c.stream);
  std::vector<std::string> env = c.program_env;
  env.push_back("FAKE_TEVTEST_STREAM=" + dir + "/stream");
  env.push_back("FAKE_TEVTEST_PID_FILE=" + dir + "/pid");
  // The program has started and, when it sends anything, the client has had it.
  const auto ready = [&] {
    if (read_file(dir + "/pid").empty()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  };
  const std::vector<std::string> args = {
      "--spawn", FAKE_TEVTEST_PATH, "--json", dir + "/r.json", "--junit", dir + "/r.xml",
      "--connect-timeout", "60", "--inactivity-timeout", "60", "--overall-timeout",
      c.signal ? "60" : "0.5"};
  ClientRun run;
  double after_the_end = 0;  // seconds from the signal, or from the overall deadline
  if (c.signal) {
    const SignalledRun ended = run_program_signalled(TEVTEST_CLIENT_PATH, args, env, ready, c.signal);
    run = ended.run;
    after_the_end = ended.seconds_after_signal;
  } else {
    const auto started = std::chrono::steady_clock::now();
    run = run_program(TEVTEST_CLIENT_PATH, args, env);
    after_the_end =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() - 0.5;
  }
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_LT(after_the_end, 1.0 * TEVTEST_TIME_FACTOR) << run.out;
  EXPECT_NE(run.out.find(c.outcome), std::string::npos) << run.out;
  const auto json = nlohmann::json::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(json["exit_status"], c.status);
  EXPECT_EQ(json["tests"].size(), c.stream.empty() ? 0u : 1u);
  EXPECT_FALSE(read_file(dir + "/r.xml").empty());
  expect_gone(dir + "/pid");
}

INSTANTIATE_TEST_SUITE_P(Fake, ClientEnding, testing::ValuesIn(ending_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that the deadline has ended still has its failures sorted (for a short while).
TEST(ClientEnding, ARunEndedByTheDeadlineStillSortsItsFailures) {
  const std::string dir = scratch_directory();
  std::string stream = "Hello world!\n";
  for (int subtest = 1; subtest <= 600; ++subtest) {
    stream += fmt::format("Subtest {} failed in gxtest/tev.cpp on line 1: Got 1, expected 2\n", subtest);
  }
  write_file(dir + "/stream", stream);
  write_file(dir + "/known.txt", "fail 1 *\n");
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH,
      {"--spawn", FAKE_TEVTEST_PATH, "--expectations", dir + "/known.txt", "--json",
       dir + "/r.json", "--overall-timeout", "0.5"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_HOLD=1"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  const auto json = nlohmann::json::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(json["counts"]["expected_failures"], 600);
  EXPECT_EQ(json["counts"]["unexpected_failures"], 0);
}

// Ctrl-C while the results are written: the file being written is finished, those not yet
// begun are left out, and the client ends at once with status 2. The JSON file comes first.
TEST(ClientEnding, AnInterruptWhileWritingLeavesOutTheFilesNotYetBegun) {
  const std::string dir = scratch_directory();
  std::vector<ScriptedFailure> failures;
  for (long long subtest = 1; subtest <= 50000; ++subtest) {
    failures.push_back({1, subtest, "gxtest/tev.cpp", 120,
                        "Mismatch on a=12, b=-7, c=3, d=0, shift=2 (1), bias=+0.5 (1), "
                        "op=Subtract (1), clamp=false: expected 131, got 130"});
  }
  write_file(dir + "/stream", run_stream(failures));
  const SignalledRun ended = run_program_signalled(
      TEVTEST_CLIENT_PATH,
      {"--spawn", FAKE_TEVTEST_PATH, "--json", dir + "/r.json", "--junit", dir + "/r.xml",
       "--html", dir + "/r.html", "--overall-timeout", "60"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream"},
      [&] {
        // The JSON file is begun (its new file beside it, with bytes in it) or done. The
        // check of the output paths at the start makes an empty one for a moment, before the
        // client catches interrupts: signalled then, it would end as SIGINT ends a program.
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
          std::error_code ignored;
          if (entry.path().filename().string().starts_with(".r.json.tmp-") &&
              std::filesystem::file_size(entry.path(), ignored) > 0 && !ignored)
            return true;
        }
        return access((dir + "/r.json").c_str(), F_OK) == 0;
      },
      SIGINT, 60000);
  // The interrupt lands while the JSON file is written, or while the JUnit file is; on a
  // machine so busy that this test's own thread ran only after both (the HTML file begun or
  // done), there is no file left to leave out, and nothing to see here.
  if (!read_file(dir + "/r.html").empty())
    GTEST_SKIP() << "the interrupt came only once the HTML file was being written";
  EXPECT_EQ(ended.run.status, 2) << ended.run.out << ended.run.err;
  EXPECT_LT(ended.seconds_after_signal, 1.0 * TEVTEST_TIME_FACTOR);
  const bool junit_written = !read_file(dir + "/r.xml").empty();
  const std::string left_out =
      (junit_written ? "" : "--junit " + dir + "/r.xml, ") + "--html " + dir + "/r.html";
  EXPECT_NE(ended.run.out.find("Result: incomplete: interrupted while writing the results (" +
                               left_out + " not written) (exit status 2)"),
            std::string::npos)
      << ended.run.out << ended.run.err;
  // Whole: its last failure is there (a failure is one line of the file), and its end.
  const std::string json = read_file(dir + "/r.json");
  EXPECT_NE(json.find("\"subtest\":50000}\n"), std::string::npos) << json.substr(0, 300);
  EXPECT_TRUE(json.ends_with("}\n")) << json.substr(json.size() - std::min<std::size_t>(json.size(), 300));
  EXPECT_TRUE(read_file(dir + "/r.html").empty());
}

TEST(ClientRetries, EveryAttemptEndingEarlyGivesIncomplete) {
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", "Hello world!\nprogress: 0\n");
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH,
      {"--spawn", FAKE_TEVTEST_PATH, "--retries", "2", "--json", dir + "/r.json",
       "--overall-timeout", "30"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_COUNTER_FILE=" + dir + "/count"});
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_EQ(read_file(dir + "/count"), "3\n");
  EXPECT_EQ(nlohmann::json::parse(read_file(dir + "/r.json"))["attempts"].size(), 3u);
}

// The 10,000 stray lines the client keeps are for the whole run: a first attempt that kept
// 6,000 leaves 4,000 to the next, which counts the other 2,000 of its 6,000 without keeping
// them, and the results say so.
TEST(ClientRetries, KeptLinesAreSharedByEveryAttemptNotGrantedAfresh) {
  const std::string dir = scratch_directory();
  std::string stream = "Hello world!\n";
  for (int line = 1; line <= 6000; ++line) stream += fmt::format("stray line {}\n", line);
  write_file(dir + "/stream", stream);
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH,
      {"--spawn", FAKE_TEVTEST_PATH, "--retries", "1", "--json", dir + "/r.json",
       "--overall-timeout", "30"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_COUNTER_FILE=" + dir + "/count"});
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_EQ(read_file(dir + "/count"), "2\n");
  const auto json = nlohmann::json::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(json["stray_lines"].size(), 4000u);
  EXPECT_EQ(json["stray_lines_dropped"], 2000);
  EXPECT_EQ(json["truncated"], true);
}

}  // namespace
}  // namespace tevclient::testing_support

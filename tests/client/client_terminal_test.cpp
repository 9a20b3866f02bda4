// The client on a terminal (a pseudo-terminal): the status line, colour, TERM=dumb, NO_COLOR
// and a terminal that is resized during the run.
#include <cerrno>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "scripted_server.h"

namespace tevclient::testing_support {
namespace {

struct TerminalRun {
  int status = -1;
  std::string out;
};

// Runs the client on a new terminal `columns` wide, with TERM and NO_COLOR as given (nullptr:
// unset). `watch` sees the output so far after every read, with the terminal's descriptor.
TerminalRun run_on_terminal(const std::vector<std::string>& args, const char* term,
                            const char* no_color, int columns,
                            const std::function<void(int, const std::string&)>& watch = {}) {
  termios settings{};
  cfmakeraw(&settings);  // no line feed turned into CR LF: what the client writes is what we see
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 24;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, &settings, &size);
  if (pid == 0) {
    term ? setenv("TERM", term, 1) : unsetenv("TERM");
    no_color ? setenv("NO_COLOR", no_color, 1) : unsetenv("NO_COLOR");
    std::vector<std::string> words{TEVTEST_CLIENT_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  if (pid < 0) return run;
  char buffer[4096];
  while (true) {
    pollfd readable{terminal, POLLIN, 0};
    if (::poll(&readable, 1, 30000) <= 0) break;
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the client has closed the terminal
    run.out.append(buffer, static_cast<std::size_t>(n));
    if (watch) watch(terminal, run.out);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ::close(terminal);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

const std::vector<ScriptedFailure> one_failure = {{1, 3, "gxtest/tev.cpp", 1, "Got 5, expected 6"}};

TEST(ClientTerminal, AStatusLineAndColourOnATerminal) {
  ScriptedServer server({{run_stream(one_failure)}});
  const TerminalRun run = run_on_terminal({server.address(), "--overall-timeout", "20"},
                                          "xterm", nullptr, 100);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("\r\033[K"), std::string::npos) << "a status line redrawn in place";
  EXPECT_NE(run.out.find("Test 2 \033[32mpassed\033[0m"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Test 1 \033[1;31mFAILED\033[0m"), std::string::npos) << run.out;
}

TEST(ClientTerminal, NoColourWithNoColorButStillTheStatusLine) {
  ScriptedServer server({{run_stream(one_failure)}});
  const TerminalRun run = run_on_terminal({server.address(), "--overall-timeout", "20"},
                                          "xterm", "1", 100);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("\r\033[K"), std::string::npos);
  EXPECT_EQ(run.out.find("\033[3"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\033[1;"), std::string::npos) << run.out;
}

TEST(ClientTerminal, ADumbTerminalGetsNoEscapeCodesAtAll) {
  ScriptedServer server({{run_stream(one_failure)}});
  const TerminalRun run = run_on_terminal({server.address(), "--overall-timeout", "20"},
                                          "dumb", nullptr, 100);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.out.find('\033'), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Test 1 random phase: 55296/61440 (90%)"), std::string::npos) << run.out;
}

TEST(ClientTerminal, TheStatusLineFollowsAResize) {
  // The random phase arrives slowly enough to resize the terminal in the middle of it.
  std::vector<ScriptStep> script = {{"Hello world!\n"}};
  for (unsigned i = 0; i < 61440; i += 256) {
    script.push_back({fmt::format("progress: {:x}\n", i), i < 256 * 80 ? 25 : 0});
  }
  script.push_back({"Test 1 passed (63489 subtests)\nTest 2 passed (65 subtests)\n"
                    "Shutting down...\n"});
  ScriptedServer server(script);
  std::size_t resized_at = std::string::npos;
  const TerminalRun run = run_on_terminal(
      {server.address(), "--overall-timeout", "20"}, "xterm", nullptr, 120,
      [&](int terminal, const std::string& out) {
        // After three status lines with progress (about 0.3 s of the 2 s slow part).
        std::size_t drawn = 0;
        for (std::size_t at = out.find("/61440 "); at != std::string::npos;
             at = out.find("/61440 ", at + 1)) {
          ++drawn;
        }
        if (resized_at == std::string::npos && drawn >= 3) {
          winsize size{};
          size.ws_col = 40;
          size.ws_row = 24;
          ioctl(terminal, TIOCSWINSZ, &size);
          resized_at = out.size();
        }
      });
  EXPECT_EQ(run.status, 0) << run.out;
  ASSERT_NE(resized_at, std::string::npos) << run.out;
  // Status lines: after each carriage return up to the clear-to-end-of-line.
  std::vector<std::pair<std::size_t, std::string>> lines;
  for (std::size_t at = run.out.find('\r'); at != std::string::npos;
       at = run.out.find('\r', at + 1)) {
    const std::size_t end = run.out.find('\033', at);
    if (end != std::string::npos && end > at + 1) lines.push_back({at, run.out.substr(at + 1, end - at - 1)});
  }
  std::size_t wide = 0, narrow = 0;
  bool first_after = true;
  for (const auto& [at, line] : lines) {
    if (at < resized_at) {
      wide += line.size() > 40;
    } else if (first_after) {
      first_after = false;  // it may have been on its way before the resize
    } else {
      ++narrow;
      EXPECT_LE(line.size(), 39u) << line;
    }
  }
  EXPECT_GT(wide, 0u) << "the status line used the wide terminal";
  EXPECT_GT(narrow, 0u) << "and was drawn again after the resize";
}

}  // namespace
}  // namespace tevclient::testing_support

/*
 * Starts a child program with its standard output and error joined in one pipe, then polls, stops
 * and describes it. status_ stays empty until running() collects the child's end, and the exit
 * queries read just that field, so running(), or wait_for or stop through it, must come first. The
 * object owns the process and the pipe's read end: destroying it stops a child that still runs.
 */
#include "tools/follow/spawned_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tools/follow/connection.h"

extern char** environ;

namespace tevclient {

namespace {

// The client's environment with `extra` ("NAME=value") replacing variables of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> environment(extra);
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view text(*variable);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
      // The '=' right after the name makes the match exact: "PATHX=1" begins with PATH but does
      // not replace it.
      return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
    });
    if (!replaced) environment.emplace_back(text);
  }
  return environment;
}

}  // namespace

std::optional<SpawnedProgram> SpawnedProgram::start(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::string>& extra_env,
                                                    std::string& error) {
  int output[2];
  // Close-on-exec keeps both pipe ends out of the started program. The copies made by dup2 do not
  // inherit the flag, so its standard output and error stay open.
  if (pipe2(output, O_CLOEXEC) != 0) {
    error = fmt::format("cannot start {}: pipe: {}", program, std::strerror(errno));
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  // The client ignores SIGPIPE (a closed output ends it quietly) and SIGXFSZ (a file size limit
  // is a failed write); the program gets the defaults.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The signal set has no effect without this flag, and ignored signals would stay ignored in the
  // new program.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of words, which must not change or go away before
  // posix_spawnp returns. The same holds for envp and environment.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = environment_with(extra_env);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(output[1]);
  // posix_spawnp returns the error number itself, so errno is not used here. The client's write
  // end is already closed on both paths; left open, it would keep read from ever reporting the end
  // of the output.
  if (rc != 0) {
    ::close(output[0]);
    error = fmt::format("cannot start {}: {}", program, std::strerror(rc));
    return std::nullopt;
  }
  // Affects the client's read end only; the program's writes still block when the pipe is full.
  fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
  return SpawnedProgram(program, pid, output[0]);
}

std::string SpawnedProgram::read_output() {
  std::string text;
  char buffer[4096];
  while (output_fd_ >= 0) {
    const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      // Ends the call after about 64 KiB, so that a program that writes without pause cannot hold
      // the caller. The rest waits in the pipe for the next call.
      if (text.size() >= 64 * 1024) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // 0 means that every write end is closed. That or a real error closes the pipe for good,
      // while EAGAIN just means nothing is there yet. The caller gets an empty text in either case
      // if nothing was read before.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        ::close(output_fd_);
        output_fd_ = -1;
      }
      break;
    }
  }
  return text;
}

SpawnedProgram::SpawnedProgram(SpawnedProgram&& other) noexcept
    : program_(std::move(other.program_)),
      pid_(other.pid_),
      status_(other.status_),
      stopped_by_client_(other.stopped_by_client_),
      output_fd_(other.output_fd_) {
  // The source's destructor must neither stop the process nor close the pipe that now belong to
  // the new object.
  other.pid_ = -1;
  other.output_fd_ = -1;
}

SpawnedProgram::~SpawnedProgram() {
  if (pid_ > 0 && running()) stop();
  if (output_fd_ >= 0) ::close(output_fd_);
}

bool SpawnedProgram::running() {
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  const pid_t rc = waitpid(pid_, &status, WNOHANG);
  if (rc == pid_) {
    // The child can be collected once, and its number may then be reused. The stored status makes
    // later calls return early, so this pid is not waited for or signalled again.
    status_ = status;
    return false;
  }
  // An interrupted call says nothing about the child, so it counts as running and the next call
  // asks again.
  if (rc < 0 && errno != EINTR) {
    // Not our child any more (should not happen): take it as gone.
    status_ = 0xff00;
    return false;
  }
  return true;
}

bool SpawnedProgram::wait_for(double seconds) {
  const auto deadline = Clock::now() + clock_seconds(seconds);
  while (running()) {
    // Checked after running(), so a limit of 0 still polls once and reports a child that has
    // ended.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void SpawnedProgram::stop() {
  if (!running()) return;
  // Set only when the child was still running, so a program that ended by itself is not marked.
  stopped_by_client_ = true;
  kill(pid_, SIGTERM);
  // The program gets half a second to end on SIGTERM. SIGKILL cannot be caught, and the second
  // wait is there to collect the child, so the whole call takes about 5.5 seconds at most.
  if (wait_for(0.5)) return;
  kill(pid_, SIGKILL);
  wait_for(5.0);
}

// An empty optional does not equal 0, so a program still running or ended by a signal has not
// succeeded.
bool SpawnedProgram::succeeded() const { return exit_code() == 0; }

std::optional<int> SpawnedProgram::exit_code() const {
  if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
  return WEXITSTATUS(*status_);
}

std::optional<int> SpawnedProgram::exit_signal() const {
  if (!status_ || !WIFSIGNALED(*status_)) return std::nullopt;
  return WTERMSIG(*status_);
}

std::string SpawnedProgram::describe() const {
  if (const auto code = exit_code()) return fmt::format("exited with status {}", *code);
  if (const auto signal = exit_signal()) {
    return fmt::format("was ended by signal {} ({})", *signal, strsignal(*signal));
  }
  return "is still running";
}

}  // namespace tevclient

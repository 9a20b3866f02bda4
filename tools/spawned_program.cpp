/*
 * Runs a child program with its standard output and error joined in one pipe. start() hands back
 * an object that owns both the process and the pipe's read end. The caller then polls:
 * read_output() takes whatever text is waiting, while running() and wait_for() collect the exit.
 * The const queries read only the stored status_, so they know of an exit only after running() has
 * seen it.
 */
#include "tools/spawned_program.h"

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

extern char** environ;

namespace tevclient {

std::optional<SpawnedProgram> SpawnedProgram::start(const std::string& program,
                                                    std::string& error) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    error = fmt::format("cannot start {}: pipe: {}", program, std::strerror(errno));
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors made by dup2 lose close-on-exec, so the child keeps these two copies while the
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  pid_t pid = -1;
  std::string argument0 = program;
  char* argv[] = {argument0.data(), nullptr};
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  // posix_spawnp returns its error number, so the message is built from rc and not from errno.
  if (rc != 0) {
    ::close(output[0]);
    error = fmt::format("cannot start {}: {}", program, std::strerror(rc));
    return std::nullopt;
  }
  // Only the read end becomes non-blocking; the child's own writes still wait when the pipe is
  // full.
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
      // Checked after appending, so one call returns at most 65535 + 4096 bytes; the rest waits
      // for the next call.
      if (text.size() >= 64 * 1024) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Zero means that no write end is open any more. EAGAIN only means empty for now, so the
      // descriptor stays open.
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
  // Without these resets the moved-from object's destructor would stop the child and close the
  // pipe.
  other.pid_ = -1;
  other.output_fd_ = -1;
}

SpawnedProgram::~SpawnedProgram() {
  // Can block for about six seconds, the sum of the two waits in stop().
  if (pid_ > 0 && running()) stop();
  if (output_fd_ >= 0) ::close(output_fd_);
}

bool SpawnedProgram::running() {
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  const pid_t rc = waitpid(pid_, &status, WNOHANG);
  if (rc == pid_) {
    status_ = status;
    return false;
  }
  // An interrupted call counts as still running. The status below decodes as exit code 255, so
  // succeeded() gives false.
  if (rc < 0 && errno != EINTR) {
    // Not our child any more (should not happen): take it as gone.
    status_ = 0xff00;
    return false;
  }
  return true;
}

bool SpawnedProgram::wait_for(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void SpawnedProgram::stop() {
  if (!running()) return;
  stopped_by_client_ = true;
  kill(pid_, SIGTERM);
  if (wait_for(1.0)) return;
  kill(pid_, SIGKILL);
  wait_for(5.0);
}

// An empty optional never equals 0, so a running or signalled program has not succeeded.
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

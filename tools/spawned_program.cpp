#include "tools/spawned_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tevclient {

std::optional<SpawnedProgram> SpawnedProgram::start(const std::string& program,
                                                    std::string& error) {
  pid_t pid = -1;
  std::string argument0 = program;
  char* argv[] = {argument0.data(), nullptr};
  if (const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
      rc != 0) {
    error = fmt::format("cannot start {}: {}", program, std::strerror(rc));
    return std::nullopt;
  }
  return SpawnedProgram(program, pid);
}

SpawnedProgram::SpawnedProgram(SpawnedProgram&& other) noexcept
    : program_(std::move(other.program_)),
      pid_(other.pid_),
      status_(other.status_),
      stopped_by_client_(other.stopped_by_client_) {
  other.pid_ = -1;
}

SpawnedProgram::~SpawnedProgram() {
  if (pid_ > 0 && running()) stop();
}

bool SpawnedProgram::running() {
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  const pid_t rc = waitpid(pid_, &status, WNOHANG);
  if (rc == pid_) {
    status_ = status;
    return false;
  }
  if (rc < 0 && errno != EINTR) {
    // Not our child any more (should not happen): take it as gone.
    status_ = 0xff00;
    return false;
  }
  return true;
}

bool SpawnedProgram::wait_for(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<
      std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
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

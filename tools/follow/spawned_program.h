// The test program started by the client (--spawn).
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tevclient {

class SpawnedProgram {
 public:
  // Starts `program` (a path, or a name looked up in PATH) with `args`, in the client's
  // environment with `extra_env` ("NAME=value") set over it, its standard output and error
  // going into one pipe (output_fd). On failure returns nothing and sets `error`.
  static std::optional<SpawnedProgram> start(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& extra_env,
                                             std::string& error);

  SpawnedProgram(SpawnedProgram&& other) noexcept;
  SpawnedProgram& operator=(SpawnedProgram&&) = delete;
  SpawnedProgram(const SpawnedProgram&) = delete;
  ~SpawnedProgram();  // stops the program if it still runs

  // Collects the exit status if the program has ended; true while it runs.
  bool running();
  // Waits up to `seconds` for the program to end; true if it has.
  bool wait_for(double seconds);
  // Ends the program: SIGTERM, then SIGKILL if it is still there half a second later.
  void stop();

  bool exited() const { return status_.has_value(); }
  bool stopped_by_client() const { return stopped_by_client_; }
  // Exited with status 0.
  bool succeeded() const;
  std::optional<int> exit_code() const;    // when it exited normally
  std::optional<int> exit_signal() const;  // when a signal ended it
  // "exited with status 0", "was ended by signal 9 (Killed)", "is still running".
  std::string describe() const;
  const std::string& program() const { return program_; }
  pid_t pid() const { return pid_; }

  // The read end of the program's output pipe (non-blocking), -1 once it is at its end.
  int output_fd() const { return output_fd_; }
  // What the pipe holds now; closes it at its end.
  std::string read_output();

 private:
  SpawnedProgram(std::string program, pid_t pid, int output_fd)
      : program_(std::move(program)), pid_(pid), output_fd_(output_fd) {}

  std::string program_;
  pid_t pid_ = -1;
  std::optional<int> status_;  // wait status
  bool stopped_by_client_ = false;
  int output_fd_ = -1;
};

}  // namespace tevclient

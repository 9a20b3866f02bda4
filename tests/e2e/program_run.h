// One run of the built program, started as a child process, with its standard output and
// standard error collected, and a TCP client for its network console.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// Where a run's console listens on this host.
enum class ConsolePort {
  // A port of its own, so runs go side by side: TEVTEST_PORT=127.0.0.1:0 lets the program
  // take any free port, which it names on standard error.
  kFreeHostPort,
  kUnplaced,      // the console's own port 16784 (TEVTEST_PORT unset)
};

class ProgramRun {
public:
  // Starts the program with the environment of this process plus the given entries (an
  // entry TEVTEST_PORT=... of them wins over the port choice; the one this process may
  // have is never passed on).
  explicit ProgramRun(const std::vector<std::string>& extra_environment,
                      ConsolePort port = ConsolePort::kFreeHostPort);
  // The same for another executable built from the program's objects.
  ProgramRun(const std::string& program_path, const std::vector<std::string>& extra_environment,
             ConsolePort port = ConsolePort::kFreeHostPort);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool Started() const { return pid_ > 0; }
  // The host port the program's console listens on; with kFreeHostPort the one the program
  // names in its line "...: waiting for a client on ADDRESS:PORT" (waited for; 0 when the
  // program ended or the guard time ran out without one).
  unsigned short Port() const;
  // The first line the program writes to standard error (without its line feed), or
  // whatever arrived when the program ended or the guard time ran out.
  std::string FirstStderrLine(std::chrono::seconds guard);
  bool Running();
  // The wait status once the program has ended; -1 when it did not end within the guard
  // time (it is then killed).
  int WaitForExit(std::chrono::seconds guard);

  std::string Stdout();
  std::string Stderr();

private:
  void Collect(int fd, std::string* text);

  mutable unsigned short port_ = 0;
  bool port_from_stderr_ = false;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::string stdout_;
  std::string stderr_;
  int open_streams_ = 0;
  std::vector<std::thread> collectors_;
};

// A TCP client of the network console on 127.0.0.1. It closes its end once the program
// has ended the stream.
class ConsoleClient {
public:
  // Connects to the console of the run; the program must already be listening.
  explicit ConsoleClient(const ProgramRun& run) : ConsoleClient(run.Port()) {}
  explicit ConsoleClient(unsigned short port);
  ~ConsoleClient();
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // Reads until the text received so far holds `count` bytes, the connection is closed or
  // the guard time ran out.
  std::string ReadAtLeast(std::size_t count, std::chrono::seconds guard);
  // Sends bytes to the program, as a person typing into a terminal client does.
  bool Send(const std::string& bytes);
  // Reads until the program closes the connection; Closed() then tells it did.
  std::string ReadUntilClosed(std::chrono::seconds guard);
  bool Closed() const { return closed_; }
  // 0 once the stream ended normally, the errno of a failed read (ECONNRESET for a reset).
  int ReadError() const { return read_error_; }
  // Hangs up abruptly (a reset), as a client that crashes does.
  void Reset();

private:
  bool ReadSome(std::string* text, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool closed_ = false;
  int read_error_ = 0;
};

// A program run to its end: its standard output and standard error together, and its exit
// code (-1 when it did not exit normally or could not be started).
struct Command {
  std::string out;
  int exit_code = -1;
};
// Runs argv[0] (searched for in PATH when it holds no slash) with the arguments argv[1...],
// without a shell, so that no word is split or expanded: paths with spaces pass as they are.
// Its environment is this process's with the entries of `extra_environment` ("NAME=value")
// set over it; it starts in `working_directory` when one is given, and reads from /dev/null.
Command RunCommand(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extra_environment = {},
                   const std::string& working_directory = "");

// A path in the temporary folder, named after this process and `name`.
std::string TempPath(const std::string& name);

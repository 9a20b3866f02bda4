/*
 * Starts programs for the tests with posix_spawn and returns their exit status and output, and
 * provides the small file helpers that this needs. All three ways to run a program give it
 * /dev/null as input and send its stderr to a file in a new scratch folder, which is read only
 * after the program has ended. They differ in how stdout is taken: one sends it to a file, one
 * reads a limited part from a pipe and then closes it, and one sends it to a file and signals the
 * program once a condition holds. A program that cannot be started causes an exception.
 */
#include "client_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tevclient::testing_support {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// must tell them apart have to check in another way.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Each call makes a new folder, so runs never share their files, and nothing here removes it.
// mkdtemp replaces the X's in place, which is why it gets the string's own buffer and why the
// pattern is the result.
std::string scratch_directory() {
  std::string pattern = ::testing::TempDir() + "tevtest-client-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

namespace {

// Keeps the strings together with the array of pointers into them that posix_spawn takes. The
// strings must not change once the pointers are taken, and a copy would still point into the
// original; the functions below return a Words directly, so none is copied.
struct Words {
  std::vector<std::string> text;
  std::vector<char*> pointers;
  explicit Words(std::vector<std::string> words) : text(std::move(words)) {
    for (auto& word : text) pointers.push_back(word.data());
    // posix_spawn finds the end of the array by this null pointer.
    pointers.push_back(nullptr);
  }
};

Words argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  return Words(words);
}

// The extra variables come before the inherited ones. When a name occurs twice, the usual getenv
// returns the first, so the extra value wins.
Words envp_of(const std::vector<std::string>& extra_env) {
  std::vector<std::string> words(extra_env);
  for (char** e = environ; *e; ++e) words.emplace_back(*e);
  return Words(words);
}

// Repeats the call when a signal interrupts it, so pid must be a child that has not been waited
// for yet. A program ended by a signal gives 128 plus its number, as in a shell: SIGTERM, 15,
// becomes 143.
int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Reads at most keep_bytes of the program's stdout and then closes the pipe, so that the program
// meets a reader that has gone away. With 0 it reads nothing at all.
ClientRun run_program_closing_output(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::string>& extra_env,
                                     std::size_t keep_bytes) {
  const std::string err_path = scratch_directory() + "/stderr";
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  Words argv = argv_of(program, args);
  Words envp = envp_of(extra_env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  // The child must not keep the reading end. Otherwise the pipe would still have a reader after
  // the parent closes its own, and the child's writes would not fail.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.pointers.data(),
                             envp.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  ClientRun run;
  char buffer[256];
  // The end of the output can be seen here only because the parent has closed its own writing end
  // above.
  while (run.out.size() < keep_bytes) {
    // The request is cut to what is still wanted: with keep_bytes at 300, a first read of 256
    // bytes is followed by one of at most 44.
    const ssize_t n = ::read(pipe_fds[0], buffer, std::min(sizeof buffer, keep_bytes - run.out.size()));
    if (n <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  // The wait comes after the pipe is closed, since a program blocked on a full pipe would
  // otherwise never end.
  run.status = wait_status(pid);
  run.err = read_file(err_path);
  return run;
}

// Runs a program, sends it the signal once ready() returns true, and measures how long it takes to
// end after that.
SignalledRun run_program_signalled(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& extra_env,
                                   const std::function<bool()>& ready, int signal,
                                   int give_up_ms) {
  const std::string dir = scratch_directory();
  Words argv = argv_of(program, args);
  Words envp = envp_of(extra_env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir + "/stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.pointers.data(),
                             envp.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(give_up_ms);
  // After give_up_ms the signal is sent even if ready() never returned true, so the wait for the
  // condition has a limit.
  while (std::chrono::steady_clock::now() < give_up && !ready()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto signalled = std::chrono::steady_clock::now();
  // The child has not been waited for yet, so its pid cannot have passed to another process, even
  // if it has already ended.
  kill(pid, signal);
  SignalledRun result;
  result.run.status = wait_status(pid);
  result.seconds_after_signal =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  result.run.out = read_file(dir + "/stdout");
  result.run.err = read_file(dir + "/stderr");
  return result;
}

// Both outputs go to files and not to pipes, so the program can write any amount without someone
// reading along, and this function can simply wait for its end.
ClientRun run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env) {
  const std::string dir = scratch_directory();
  const std::string out_path = dir + "/stdout";
  const std::string err_path = dir + "/stderr";

  std::vector<std::string> argument_text{program};
  argument_text.insert(argument_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only after the last string is added, because a growing vector may move
  // its strings.
  for (auto& a : argument_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_text(extra_env);
  for (char** e = environ; *e; ++e) environment_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : environment_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  ClientRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The files are complete at this point because the program has ended.
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

}  // namespace tevclient::testing_support

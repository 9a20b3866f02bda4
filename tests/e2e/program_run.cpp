/*
 * Starts programs as child processes, gathers what they write and talks to a network console over
 * TCP. A ProgramRun builds the child's environment, spawns it and leaves one thread per output
 * stream appending to a string; those threads and the waiting methods share the strings, the count
 * of open streams, one mutex and one condition variable. The port may have to be read from the
 * collected standard error, so asking for it, or making a ConsoleClient from a run, can block
 * until the child has announced it. RunCommand needs no threads: both streams go into one pipe,
 * which it reads to the end before it takes the exit status.
 */
#include "program_run.h"

#include <cerrno>
#include <filesystem>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr unsigned short kConsolePort = 16784;
const std::string kPortVariable = "TEVTEST_PORT";

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Never negative, because poll takes a negative timeout as "wait for ever"; a deadline already
  // past becomes a single check without waiting.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string NameOf(const std::string& entry)
{
  return entry.substr(0, entry.find('='));
}

// The port in the program's line "...: waiting for a client on ADDRESS:PORT", 0 while there
// is none.
unsigned short AnnouncedPort(const std::string& stderr_text)
{
  static const std::string kWaiting = ": waiting for a client on ";
  const std::size_t at = stderr_text.find(kWaiting);
  if (at == std::string::npos)
    return 0;
  // Output arrives in pieces, so the line counts only with its line feed: a text ending in ":167"
  // may be the start of ":16784".
  const std::size_t end = stderr_text.find('\n', at);
  if (end == std::string::npos)
    return 0;
  const std::size_t colon = stderr_text.rfind(':', end);
  const std::string digits = stderr_text.substr(colon + 1, end - colon - 1);
  // Five digits at most keep stoi from throwing on overflow; 65536 to 99999 still get this far and
  // become 0 below.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int port = std::stoi(digits);
  return port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

// The port a TEVTEST_PORT value names, 0 for anything else.
unsigned short PortOf(const std::string& value)
{
  if (value.empty() || value.size() > 5 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int port = std::stoi(value);
  return port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

// This process's environment with the entries of `extra` set over it, and without a variable
// `dropped` of its own.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra,
                                         const std::string& dropped = "")
{
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = NameOf(*e) == dropped;
    // An inherited variable that `extra` sets is left out rather than kept beside the new one,
    // since with two entries of one name it is not certain which the child would see.
    for (const std::string& entry : extra)
      replaced = replaced || NameOf(*e) == NameOf(entry);
    if (!replaced)
      entries.emplace_back(*e);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// The null-terminated array of pointers that exec takes for `words`, which must outlive it.
std::vector<char*> Pointers(std::vector<std::string>& words)
{
  // The pointers lead into the strings' own buffers, so `words` must not be changed or resized
  // either until the spawn is done.
  std::vector<char*> pointers;
  for (std::string& word : words)
    pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Everything `fd` gives until its end (or a read error).
std::string ReadToEnd(int fd)
{
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

ProgramRun::ProgramRun(const std::vector<std::string>& extra_environment, ConsolePort port)
    : ProgramRun(TEVTEST_PROGRAM, extra_environment, port)
{
}

ProgramRun::ProgramRun(const std::string& program_path,
                       const std::vector<std::string>& extra_environment, ConsolePort port)
{
  std::vector<std::string> extra = extra_environment;
  port_ = kConsolePort;
  bool port_given = false;
  for (const std::string& entry : extra) {
    if (NameOf(entry) == kPortVariable) {
      port_given = true;
      port_ = PortOf(entry.substr(kPortVariable.size() + 1));
    }
  }
  if (!port_given && port == ConsolePort::kFreeHostPort) {
    port_ = 0;
    port_from_stderr_ = true;
    extra.push_back(kPortVariable + "=127.0.0.1:0");
  }

  // With kUnplaced, `extra` need not hold the port variable, so nothing there would replace an
  // inherited one; naming it here keeps it from the child.
  std::vector<std::string> entries = EnvironmentWith(extra, kPortVariable);
  std::vector<char*> envp = Pointers(entries);

  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of the children; the copies that dup2 makes as 1 and
  // 2 lack the flag and stay open there.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string program = program_path;
  char* argv[] = {program.data(), nullptr};
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, read would never report the end of the stream and the
  // collectors would never finish.
  close(out[1]);
  close(err[1]);

  // Set before the threads start, as each takes one off when its stream ends. After a failed spawn
  // they start too, and meet the end at once.
  open_streams_ = 2;
  collectors_.emplace_back([this, fd = out[0]] { Collect(fd, &stdout_); });
  collectors_.emplace_back([this, fd = err[0]] { Collect(fd, &stderr_); });
}

ProgramRun::~ProgramRun()
{
  // A child still running would keep its pipes open and the joins below waiting, so it is killed
  // first. Once reaped, its pid may belong to another process and must not be signalled.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (std::thread& collector : collectors_)
    collector.join();
}

void ProgramRun::Collect(int fd, std::string* text)
{
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    // Locked only for the append, not during the blocking read, so that other threads can look at
    // the text while the program is quiet.
    std::lock_guard lock(mutex_);
    text->append(chunk, static_cast<std::size_t>(got));
    arrived_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mutex_);
  --open_streams_;
  arrived_.notify_all();
}

unsigned short ProgramRun::Port() const
{
  if (!port_from_stderr_)
    return port_;
  std::unique_lock lock(mutex_);
  // Each arrival has the whole text parsed again. Both streams closed also ends the wait, so a
  // program that dies early does not cost the full guard time.
  arrived_.wait_for(lock, std::chrono::seconds(60 * TEVTEST_TIME_FACTOR), [this] {
    port_ = AnnouncedPort(stderr_);
    return port_ != 0 || open_streams_ == 0;
  });
  return port_;
}

std::string ProgramRun::FirstStderrLine(std::chrono::seconds guard)
{
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, guard, [this] {
    return stderr_.find('\n') != std::string::npos || open_streams_ == 0;
  });
  return stderr_.substr(0, stderr_.find('\n'));
}

bool ProgramRun::Running()
{
  if (pid_ <= 0 || reaped_)
    return false;
  // With WNOHANG this gives 0 while the child runs. The call that gets the pid also reaps the
  // child and fills status_, which can happen only once, hence reaped_.
  if (waitpid(pid_, &status_, WNOHANG) == pid_)
    reaped_ = true;
  return !reaped_;
}

int ProgramRun::WaitForExit(std::chrono::seconds guard)
{
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The program's end closes its output streams; take in everything they still held.
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, guard, [this] { return open_streams_ == 0; });
  // Still not reaped here means the program was never started. Otherwise this is the raw wait
  // status, to be taken apart with WIFEXITED and its kin.
  return reaped_ ? status_ : -1;
}

std::string ProgramRun::Stdout()
{
  std::lock_guard lock(mutex_);
  return stdout_;
}

std::string ProgramRun::Stderr()
{
  std::lock_guard lock(mutex_);
  return stderr_;
}

ConsoleClient::ConsoleClient(unsigned short port)
{
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

ConsoleClient::~ConsoleClient()
{
  if (fd_ >= 0)
    close(fd_);
}

bool ConsoleClient::ReadSome(std::string* text, std::chrono::steady_clock::time_point deadline)
{
  if (fd_ < 0 || closed_)
    return false;
  pollfd readable{fd_, POLLIN, 0};
  // A timeout returns false but leaves closed_ unset, which is how callers tell a quiet program
  // from an ended connection.
  if (poll(&readable, 1, RemainingMs(deadline)) <= 0)
    return false;
  char chunk[8192];
  const ssize_t got = read(fd_, chunk, sizeof chunk);
  if (got <= 0) {
    read_error_ = got < 0 ? errno : 0;
    closed_ = true;
    // As a good client does: the program's close may wait for this end to close too.
    close(fd_);
    fd_ = -1;
    return false;
  }
  text->append(chunk, static_cast<std::size_t>(got));
  return true;
}

std::string ConsoleClient::ReadAtLeast(std::size_t count, std::chrono::seconds guard)
{
  const auto deadline = std::chrono::steady_clock::now() + guard;
  std::string text;
  // One deadline covers all the reads. The result may be longer than `count`: asking for 1 byte
  // can return a whole chunk of up to 8192.
  while (text.size() < count && ReadSome(&text, deadline)) {
  }
  return text;
}

std::string ConsoleClient::ReadUntilClosed(std::chrono::seconds guard)
{
  const auto deadline = std::chrono::steady_clock::now() + guard;
  std::string text;
  while (ReadSome(&text, deadline)) {
  }
  return text;
}

bool ConsoleClient::Send(const std::string& bytes)
{
  // MSG_NOSIGNAL turns a send on a broken connection into a plain failure instead of a SIGPIPE
  // that would end the test process. A partial send counts as failure too.
  return fd_ >= 0 &&
         send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void ConsoleClient::Reset()
{
  if (fd_ < 0)
    return;
  // Lingering switched on with a time of zero makes close drop the connection with a reset instead
  // of the normal ending.
  const linger reset{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd_);
  fd_ = -1;
}

Command RunCommand(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extra_environment,
                   const std::string& working_directory)
{
  Command c;
  if (argv.empty())
    return c;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0)
    return c;
  std::vector<std::string> words = argv;
  std::vector<char*> argv_pointers = Pointers(words);
  std::vector<std::string> entries = EnvironmentWith(extra_environment);
  std::vector<char*> envp = Pointers(entries);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  if (!working_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so the message below is made from `spawned` and
  // not from errno.
  const int spawned = posix_spawnp(&pid, words[0].c_str(), &actions, nullptr,
                                   argv_pointers.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    c.out = "cannot start " + argv[0] + ": " + std::strerror(spawned) + "\n";
    return c;
  }
  // Reading comes before waitpid: a child that writes more than the pipe holds would block, and
  // never exit, if nobody emptied it.
  c.out = ReadToEnd(pipe_fds[0]);
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  c.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

std::string TempPath(const std::string& name)
{
  return (std::filesystem::temp_directory_path() /
          ("tevtest_" + std::to_string(getpid()) + "_" + name))
      .string();
}

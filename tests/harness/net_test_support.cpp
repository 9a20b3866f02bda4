/*
 * Gives the socket tests a server end made with the net_ calls and client ends made with the
 * host's own calls. A Listener binds to port 0 and reads back the port it was given, which its
 * Connect hands to the loopback helper; the retrying variant loops over that same helper.
 * StderrCapture keeps descriptor 2 on a pipe until Finish restores it. Client descriptors belong
 * to the caller, who closes them.
 */
#include "net_test_support.h"

#include <cerrno>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <network.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

Listener::Listener()
{
  fd = net_socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address still has port 0 here, which asks the host to pick one. On failure the member port
  // stays 0, and a descriptor already opened stays in fd for the destructor to close.
  if (fd < 0 || net_bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      net_listen(fd, 0) != 0)
    return;
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
}

Listener::~Listener()
{
  if (fd >= 0)
    net_close(fd);
}

int Listener::Connect() const
{
  return ConnectToLoopback(port);
}

int ConnectToLoopback(unsigned short port)
{
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(client);
    return -1;
  }
  return client;
}

int ConnectToLoopbackWithin(unsigned short port, std::chrono::milliseconds guard)
{
  const auto deadline = std::chrono::steady_clock::now() + guard;
  for (;;) {
    const int client = ConnectToLoopback(port);
    // The deadline is checked after the attempt, so even a guard of zero tries once.
    if (client >= 0 || std::chrono::steady_clock::now() > deadline)
      return client;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

unsigned short FreePort()
{
  // This socket never listens or connects, so closing it gives the port back at once. A failed
  // bind returns 0.
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  unsigned short port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(probe);
  return port;
}

std::string ReadUntilEnd(int fd, std::chrono::milliseconds guard, int* error)
{
  const auto deadline = std::chrono::steady_clock::now() + guard;
  std::string text;
  for (;;) {
    // The time left is worked out anew for each chunk, so a peer that trickles data cannot stretch
    // the guard.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      *error = 1;
      return text;
    }
    char chunk[8192];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
      *error = got == 0 ? 0 : -errno;
      return text;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

StderrCapture::StderrCapture()
{
  if (pipe(pipe_ends_) != 0)
    return;
  // Text still buffered belongs to the old standard error and has to leave before descriptor 2
  // changes.
  fflush(stderr);
  saved_ = dup(2);
  dup2(pipe_ends_[1], 2);
  close(pipe_ends_[1]);
}

std::string StderrCapture::ReadLine()
{
  std::string line;
  char c;
  // Reading one byte at a time leaves everything after the line feed in the pipe for the next
  // ReadLine or for Finish.
  while (read(pipe_ends_[0], &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

std::string StderrCapture::Finish()
{
  if (saved_ < 0)
    return "";
  fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
  // Without this the drain below would block if a child process still held the write end.
  fcntl(pipe_ends_[0], F_SETFL, O_NONBLOCK);
  std::string rest;
  char text[512];
  ssize_t length;
  while ((length = read(pipe_ends_[0], text, sizeof text)) > 0)
    rest.append(text, static_cast<size_t>(length));
  close(pipe_ends_[0]);
  return rest;
}

int Occurrences(const std::string& text, const std::string& part)
{
  int count = 0;
  // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

bool operator==(const HostNetCall& a, const HostNetCall& b)
{
  return a.name == b.name && a.socket == b.socket && a.args == b.args && a.data == b.data &&
         a.result == b.result;
}

void PrintTo(const HostNetCall& call, std::ostream* out)
{
  *out << call.name << "(" << call.socket << ";";
  for (std::size_t i = 0; i < call.args.size(); ++i)
    *out << (i == 0 ? " " : ", ") << call.args[i];
  if (!call.data.empty()) {
    *out << "; \"";
    for (char c : call.data)
      *out << (c == '\n' ? std::string("\\n") : std::string(1, c));
    *out << "\"";
  }
  *out << ") = " << call.result;
}

/*
 * Plays a prepared byte stream to one client over loopback TCP, and builds the text of a typical
 * run for such a script. The constructor listens before it starts the thread, so the port is known
 * and a client can connect as soon as the object exists. The thread accepts a single client, sends
 * the steps with their pauses, then closes, stays silent or keeps sending. A stop flag shared with
 * the destructor ends its waits.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tevclient::testing_support {
namespace {

// A socket bound to a port of 127.0.0.1 that the system picks; listening when asked.
int bound_on_loopback(std::uint16_t& port, bool listening) {
  // Close-on-exec keeps the socket out of programs started by the test process.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // ephemeral
  socklen_t length = sizeof address;
  // The order matters: getsockname can report the port only after bind has chosen one, and it
  // overwrites the 0 in `address`.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && ::listen(fd, 1) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  port = ntohs(address.sin_port);
  return fd;
}

int listen_on_loopback(std::uint16_t& port) { return bound_on_loopback(port, true); }

// Waits up to `ms` for the peer to close (or send); true if it did.
bool peer_gone(int fd, int ms) {
  pollfd waiting{fd, POLLIN, 0};
  // A timeout or a poll error counts as still there.
  if (::poll(&waiting, 1, ms) <= 0) return false;
  char byte;
  // recv gives 0 after an orderly close and -1 after a reset. A byte the peer sent is read and
  // discarded, and the peer counts as present.
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<ScriptStep> script, AfterScript after)
    : script_(std::move(script)), after_(after) {
  listener_ = listen_on_loopback(port_);
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  // Must come before the join, or a thread waiting for a client would not end. The listener is
  // closed after it, since the thread still polls it. Pauses in the script are not cut short.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void ScriptedServer::serve() {
  pollfd waiting{listener_, POLLIN, 0};
  // Waits in slices of 20 ms so that the stop flag is noticed even if nobody connects.
  while (!stopping_ && ::poll(&waiting, 1, 20) == 0) {
  }
  if (stopping_) return;
  const int client = ::accept(listener_, nullptr, nullptr);
  if (client < 0) return;
  accepted_ = true;
  bool gone = false;
  for (const ScriptStep& step : script_) {
    std::string_view left = step.bytes;
    while (!left.empty() && !gone) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error return where SIGPIPE would end the process.
      const ssize_t sent = ::send(client, left.data(), left.size(), MSG_NOSIGNAL);
      if (sent <= 0) gone = true;
      else left.remove_prefix(static_cast<std::size_t>(sent));
    }
    if (gone) break;
    if (step.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
  }
  if (after_ == AfterScript::HoldOpen) {
    while (!gone && !stopping_) gone = peer_gone(client, 20);
  } else if (after_ == AfterScript::Trickle) {
    while (!gone && !stopping_) {
      // The wait inside peer_gone also sets the pace, about one line every 20 ms.
      gone = ::send(client, "progress: 0\n", 12, MSG_NOSIGNAL) <= 0 || peer_gone(client, 20);
    }
  }
  ::close(client);
}

// Bound but not listening: the port stays taken, and connecting to it is refused.
ReservedPort::ReservedPort() : fd_(bound_on_loopback(port_, false)) {}

ReservedPort::~ReservedPort() { ::close(fd_); }

std::string run_stream(const std::vector<ScriptedFailure>& failures, bool closing) {
  const auto failure_lines = [&](int test) {
    std::string lines;
    for (const auto& f : failures) {
      if (f.test == test) {
        lines += fmt::format("Subtest {} failed in {} on line {}: {}\n", f.subtest, f.file,
                             f.line, f.message);
      }
    }
    return lines;
  };
  // The plural is used even for a count of 1, as the summary form requires.
  const auto summary = [&](int test, long long subtests) {
    long long count = 0;
    for (const auto& f : failures) count += f.test == test;
    if (count == 0) return fmt::format("Test {} passed ({} subtests)\n", test, subtests);
    return fmt::format("Test {} failed ({} subtests, {} failures)\n", test, subtests, count);
  };
  std::string stream = "Hello world!\n";
  stream += failure_lines(1);
  // Gives 240 lines, from "progress: 0" to "progress: ef00" (61184).
  for (unsigned i = 0; i < 61440; i += 256) stream += fmt::format("progress: {:x}\n", i);
  // The sum is 63489.
  stream += summary(1, 2047 + 61440 + 2);
  stream += failure_lines(2);
  stream += summary(2, 65);
  if (closing) stream += "Shutting down...\n";
  return stream;
}

}  // namespace tevclient::testing_support

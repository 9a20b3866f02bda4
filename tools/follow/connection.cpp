/*
 * Makes a TCP connection by repeating whole rounds until one succeeds, the caller stops it or the
 * deadline passes. Each round resolves the host afresh and tries its addresses in order with
 * non-blocking connects that poll waits for. A descriptor belongs to one Socket at a time, so a
 * failed attempt closes its own when the loop pass ends. The error text of the latest failure
 * travels back through the outcome.
 */
#include "tools/follow/connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tevclient {
namespace {

constexpr auto retry_pause = std::chrono::milliseconds(50);

// A passed deadline gives 0, not a negative number, which poll would take as no time limit. The
// upper clamp keeps the count inside an int.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000'000));
}

// One attempt at every address the host resolves to. Returns a connected socket or an error.
Socket try_connect(const Address& address, Clock::time_point deadline, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = fmt::format("cannot resolve {}: {}", address.host, gai_strerror(rc));
    return Socket();
  }
  Socket connected;
  for (addrinfo* ai = found; ai && !connected.valid(); ai = ai->ai_next) {
    Socket socket(
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (!socket.valid()) {
      error = fmt::format("socket: {}", std::strerror(errno));
      continue;
    }
    int rc = ::connect(socket.fd(), ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd waiting{socket.fd(), POLLOUT, 0};
      // Every attempt gets a moment, even one made at the deadline.
      rc = ::poll(&waiting, 1, std::max(milliseconds_until(deadline), 100));
      if (rc == 0) {
        error = "connection attempt timed out";
        continue;
      }
      // Writable does not mean connected: SO_ERROR holds the result, 0 for success. It goes into
      // errno so that the check below treats immediate and delayed failures alike.
      int socket_error = 0;
      socklen_t length = sizeof socket_error;
      if (rc < 0 || getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &socket_error, &length) != 0) {
        socket_error = errno;
      }
      errno = socket_error;
      rc = socket_error == 0 ? 0 : -1;
    }
    if (rc != 0) {
      error = std::strerror(errno);
      continue;
    }
    connected = std::move(socket);
  }
  freeaddrinfo(found);
  return connected;
}

}  // namespace

Clock::duration clock_seconds(double seconds) {
  // The clamp comes before the cast, because a double too large for the clock's integer ticks has
  // no defined conversion. NaN fails the comparison and gives 0.
  const double clamped = seconds > 0 ? std::min(seconds, longest_seconds) : 0.0;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clamped));
}

double seconds_until(Clock::time_point deadline) {
  const auto now = Clock::now();
  return now >= deadline ? 0.0 : std::chrono::duration<double>(deadline - now).count();
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

int Socket::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

ConnectOutcome connect_with_retry(const Address& address, Clock::time_point deadline,
                                  const std::function<bool()>& keep_trying) {
  ConnectOutcome outcome;
  outcome.error = "no attempt was made";
  while (true) {
    if (keep_trying && !keep_trying()) {
      outcome.stopped = true;
      return outcome;
    }
    ++outcome.attempts;
    outcome.socket = try_connect(address, deadline, outcome.error);
    if (outcome.socket.valid()) {
      outcome.error.clear();
      return outcome;
    }
    const auto now = Clock::now();
    // The deadline is checked after an attempt, so even one already passed allows a first try.
    // With 20 ms left the pause is 20 ms instead of 50, and one last attempt follows.
    if (now >= deadline) return outcome;
    std::this_thread::sleep_for(std::min<Clock::duration>(retry_pause, deadline - now));
  }
}

}  // namespace tevclient

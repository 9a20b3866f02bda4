// The TCP connection to the program's console.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tools/follow/address.h"

namespace tevclient {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The most seconds any limit takes: about three years, as good as none, and far inside the
// clock's range.
inline constexpr double longest_seconds = 1e8;

// `seconds` on the clock, clamped to 0 .. longest_seconds.
Clock::duration clock_seconds(double seconds);

// Seconds from now until `deadline` (0 once it has passed).
double seconds_until(Clock::time_point deadline);

// An owned socket descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

struct ConnectOutcome {
  Socket socket;         // valid when connected
  bool stopped = false;  // keep_trying said no
  std::string error;     // the last attempt's error when not connected
  int attempts = 0;
};

// Connects to `address`, trying again every few tens of milliseconds (the program may not be
// listening yet) until `deadline`. `keep_trying` is asked before every attempt; when it
// returns false the connection is given up at once.
ConnectOutcome connect_with_retry(const Address& address, Clock::time_point deadline,
                                  const std::function<bool()>& keep_trying);

}  // namespace tevclient

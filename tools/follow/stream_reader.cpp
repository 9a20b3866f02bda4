/*
 * Receives the console stream in a poll loop. Each pass first checks the reasons to stop, then
 * sleeps for at most one tick, and passes what the socket delivered to the optional raw copy, the
 * consumer and the presenter, in that order. The signal handler only sets a flag that the loop
 * looks at, so catch_interrupts has to run before read_stream for a signal to end the reading this
 * way.
 */
#include "tools/follow/stream_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace tevclient {
namespace {

// Nothing here clears the flag: once it is set, a later read_stream call returns Interrupted at
// once.
volatile std::sig_atomic_t interrupt_seen = 0;

void on_interrupt(int) { interrupt_seen = 1; }

constexpr int tick_milliseconds = 100;

}  // namespace

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal or session ends the run like SIGTERM: the files are still written.
  sigaction(SIGHUP, &action, nullptr);
}

bool interrupted() { return interrupt_seen != 0; }

ReadOutcome read_stream(const Socket& socket, StreamConsumer& consumer, const RunModel& model,
                        Presenter& presenter, std::ostream* raw, const ReadLimits& limits,
                        const SideInput* side) {
  ReadOutcome outcome;
  std::array<char, 64 * 1024> buffer;
  auto last_data = Clock::now();
  const auto inactivity = clock_seconds(limits.inactivity_timeout);
  while (true) {
    const auto now = Clock::now();
    if (interrupted()) {
      outcome.end = StreamEnd::Interrupted;
      return outcome;
    }
    if (limits.output_closed && limits.output_closed()) {
      outcome.end = StreamEnd::OutputClosed;
      return outcome;
    }
    if (now >= limits.overall_deadline) {
      outcome.end = StreamEnd::OverallTimeout;
      return outcome;
    }
    if (limits.inactivity_timeout > 0 && now - last_data >= inactivity) {
      outcome.end = StreamEnd::InactivityTimeout;
      return outcome;
    }
    // Sleep no longer than the nearest limit: with 5 s of silence allowed and 4.97 s gone, the
    // wait is 30 ms, not 100. Rounding up keeps a rest of 0.4 ms from becoming a zero timeout that
    // spins.
    auto wait = std::chrono::milliseconds(tick_milliseconds);
    const auto until_overall =
        std::chrono::ceil<std::chrono::milliseconds>(limits.overall_deadline - now);
    wait = std::min(wait, until_overall);
    if (limits.inactivity_timeout > 0) {
      wait = std::min(wait,
                      std::chrono::ceil<std::chrono::milliseconds>(last_data + inactivity - now));
    }
    // poll ignores a negative descriptor and reports no events for it, so without a side input
    // `side` is not dereferenced below.
    pollfd readable[2] = {{socket.fd(), POLLIN, 0}, {side ? side->fd() : -1, POLLIN, 0}};
    const int ready = ::poll(readable, 2, static_cast<int>(std::max<long long>(wait.count(), 0)));
    const double at = seconds_since(limits.run_start);
    if (ready > 0 && readable[1].revents != 0) side->on_readable();
    if (ready > 0 && readable[0].revents == 0) continue;
    if (ready <= 0) {
      // A signal makes poll fail with EINTR; that counts as an empty tick, and the next pass sees
      // the flag.
      if (ready < 0 && errno != EINTR) {
        outcome.detail = std::strerror(errno);
        return outcome;
      }
      presenter.tick(model, at);
      continue;
    }
    const ssize_t received = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // Zero is an orderly close and leaves detail empty; an error adds its text. Both keep the
    // default end, Closed.
    if (received <= 0) {
      if (received < 0) outcome.detail = std::strerror(errno);
      return outcome;
    }
    // Only bytes from the socket restart the inactivity clock; side output does not.
    last_data = Clock::now();
    outcome.bytes += static_cast<std::uint64_t>(received);
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(received));
    if (raw) {
      raw->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      raw->flush();
    }
    consumer.feed(bytes, at);
    presenter.tick(model, at);
  }
}

}  // namespace tevclient

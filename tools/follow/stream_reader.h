// Reads the console stream until the program closes it, it goes quiet or time runs out.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "tools/follow/connection.h"
#include "tools/follow/presenter.h"
#include "tools/follow/stream_consumer.h"
#include "tools/run/run_model.h"

namespace tevclient {

enum class StreamEnd {
  Closed,  // the program closed the connection (or it was reset)
  InactivityTimeout,
  OverallTimeout,
  Interrupted,   // SIGINT or SIGTERM
  OutputClosed,  // the client's own output went away (| head)
};

struct ReadLimits {
  double inactivity_timeout = 0;  // seconds; 0 = no limit
  Clock::time_point run_start;
  Clock::time_point overall_deadline = Clock::time_point::max();
  std::function<bool()> output_closed;  // asked often; true ends the reading
};

// Another descriptor to watch while reading (the spawned program's output).
struct SideInput {
  std::function<int()> fd;  // -1 when there is nothing (more) to watch
  std::function<void()> on_readable;
};

struct ReadOutcome {
  StreamEnd end = StreamEnd::Closed;
  std::string detail;  // e.g. "connection reset by peer"
  std::uint64_t bytes = 0;
};

// Reads `socket` into `consumer`; with `raw`, every byte also goes there unchanged.
// `presenter` is ticked while waiting, so a live status line keeps moving.
ReadOutcome read_stream(const Socket& socket, StreamConsumer& consumer, const RunModel& model,
                        Presenter& presenter, std::ostream* raw, const ReadLimits& limits,
                        const SideInput* side = nullptr);

// From now on SIGINT and SIGTERM end read_stream (and connection retries) instead of the
// client, so that what arrived is still summarised and written.
void catch_interrupts();
bool interrupted();

}  // namespace tevclient

// One attempt at a run, in phases that hand their result on: start the program (--spawn),
// connect, follow the stream, see the program off. Each phase's result is a value found
// once; what the attempt comes to (its conditions, its outcome line, whether another
// attempt may mend it) is worked out from those values alone. --retries makes several.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/follow/address.h"
#include "tools/follow/connection.h"
#include "tools/follow/presenter.h"
#include "tools/follow/stream_reader.h"
#include "tools/run/exit_status.h"
#include "tools/run/run_model.h"
#include "tools/run/run_report.h"

namespace tevclient {

// How the start and the connection went.
enum class ConnectEnd {
  Connected,
  ProgramNotStarted,  // --spawn: the program could not be started
  ProgramEnded,       // --spawn: it ended before accepting a connection
  Interrupted,
  OutputClosed,
  OverallTimeout,
  TimedOut,  // no connection within --connect-timeout
};

// How following the stream ended.
struct StreamResult {
  StreamEnd end = StreamEnd::Closed;
  bool complete = false;  // the closing line arrived and every test closed
  bool greeted = false;   // the greeting arrived
  std::uint64_t bytes = 0;
  std::string detail;  // e.g. "Connection reset by peer"
};

// What following one attempt needs of the options.
struct FollowOptions {
  Address address{"127.0.0.1", default_port};
  bool address_given = false;      // on the command line (else --spawn picks a free port)
  double connect_timeout = 10;     // seconds
  double inactivity_timeout = 60;  // seconds, 0 = none
  double overall_timeout = 0;      // seconds, 0 = none, for all attempts together
  double exit_grace = 10;          // seconds a spawned program gets to exit after the stream
  std::optional<std::string> spawn;
  std::vector<std::string> spawn_args;
  std::optional<std::string> gpu_module;  // with spawn: TEVTEST_GPU for the program
  std::optional<std::string> capture;     // with spawn: TEVTEST_CAPTURE for the program
  bool raw = false;
};

// What the phases of one attempt found.
struct AttemptFacts {
  ConnectEnd connect = ConnectEnd::TimedOut;
  std::string connect_error;  // why there was no connection
  std::string address;        // where the client connected, or tried to
  bool announced = false;     // the spawned program was to say where it listens
  std::optional<StreamResult> stream;  // once connected
  std::optional<ProgramReport> program;
  bool deadline_passed = false;  // the overall deadline had passed when the attempt ended
  double connect_seconds = 0;    // from the start to the connection or giving up on it
  double duration_seconds = 0;
};

// What an attempt comes to.
struct AttemptVerdict {
  RunEnd end;           // checks_failed and file_error are for the whole run to add
  std::string outcome;  // the condition that decides, in words; empty: the checks decide
  bool retryable = false;  // ended incomplete in a way that another attempt may mend
  bool output_closed = false;
  std::string damage;  // how the stream departs from a whole run, or ""
};

// What the outcome line needs beyond the facts.
struct VerdictContext {
  double inactivity_timeout = 0;
  double overall_timeout = 0;
  std::string spawned;  // the spawned program, or empty
};

AttemptVerdict judge_attempt(const AttemptFacts& facts, const RunModel& model,
                             const VerdictContext& context);

struct Attempt {
  explicit Attempt(KeepLimits limits) : model(limits) {}

  RunModel model;
  AttemptFacts facts;
  AttemptVerdict verdict;
  std::chrono::system_clock::time_point started;
};

struct AttemptSetup {
  const FollowOptions& options;
  Presenter& presenter;
  std::ostream& out;  // the presentation, or with --raw the stream itself
  std::ostream& err;
  Clock::time_point overall_deadline;
  KeepLimits limits;
};

std::unique_ptr<Attempt> run_attempt(const AttemptSetup& setup);

// The address in a program's line "NAME: waiting for a client on ADDR:PORT", as a client
// reaches it (a program listening on every interface is reached on loopback), or nothing.
std::optional<Address> announced_address(std::string_view line);

// What a spawned program gets in TEVTEST_PORT: the given address's port, or without one
// "127.0.0.1:0": loopback, on a port that the program picks and names.
std::string tevtest_port_value(const FollowOptions& options);

}  // namespace tevclient

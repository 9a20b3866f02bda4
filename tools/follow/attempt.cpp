/*
 * Runs one attempt from the start of the program to the verdict. run_attempt passes a ProgramSide,
 * which owns the spawned program and its output, through the phases and collects what they find in
 * AttemptFacts, from which judge_attempt works out the verdict at the end. The loops that wait for
 * the program also take its output, since a program facing a full pipe would block. In the helpers
 * before the connection, an empty optional means carry on, and a filled one holds the reason to
 * stop.
 */
#include "tools/follow/attempt.h"

#include <algorithm>
#include <fmt/format.h>
#include <poll.h>

#include "tools/follow/program_output.h"
#include "tools/follow/spawned_program.h"
#include "tools/follow/stream_consumer.h"
#include "tools/run/progress.h"

namespace tevclient {
namespace {

constexpr std::string_view announcement = "waiting for a client on ";

// The spawned program, its output shown line by line, and where it says it listens.
class ProgramSide {
 public:
  // The callback keeps this and a reference to setup, so a ProgramSide must stay where it was
  // built and setup must outlive it.
  ProgramSide(const AttemptSetup& setup)
      : output_([this, &setup](const std::string& line) {
          // The first line that names a usable address counts; later ones are only shown.
          if (!announced_) announced_ = announced_address(line);
          // With --raw, out carries the stream itself, so the program's lines go to err.
          if (setup.options.raw) {
            setup.err << "program: " << line << '\n';
          } else {
            setup.presenter.note("program: " + line);
          }
        }) {}

  void take(SpawnedProgram program) { program_.emplace(std::move(program)); }
  bool spawned() const { return program_.has_value(); }
  SpawnedProgram& program() { return *program_; }
  // True without a spawned program, so that given_up does not report the end of one.
  bool running() { return !program_ || program_->running(); }
  int output_fd() const { return program_ ? program_->output_fd() : -1; }
  void drain() {
    if (output_fd() >= 0) output_.take(program_->read_output());
  }
  // Waits up to `milliseconds` for more output and takes it (or just waits once the
  // program's output has ended).
  void wait_for_output(int milliseconds) {
    pollfd readable{output_fd(), POLLIN, 0};
    // Without a descriptor poll gets no entries and serves as a plain sleep, which keeps the
    // waiting loops from spinning.
    if (::poll(readable.fd >= 0 ? &readable : nullptr, readable.fd >= 0 ? 1 : 0, milliseconds) > 0) {
      drain();
    }
  }
  const std::optional<Address>& announced() const { return announced_; }

  // Needs a spawned program. Stopping comes first, so that the drain after it can take what the
  // program wrote up to its end, and the report is filled in only once the output is finished.
  ProgramReport see_off() {
    program_->stop();  // does nothing when it has exited
    drain();
    output_.finish();
    ProgramReport report;
    report.command = program_->program();
    report.status = program_->describe();
    report.exit_code = program_->exit_code();
    report.signal = program_->exit_signal();
    report.stopped_by_client = program_->stopped_by_client();
    report.failed = !program_->succeeded();
    report.output = output_.lines();
    return report;
  }

 private:
  ProgramOutput output_;
  std::optional<Address> announced_;
  std::optional<SpawnedProgram> program_;
};

struct Connection {
  ConnectEnd end = ConnectEnd::TimedOut;
  Socket socket;
  std::string address;
  std::string error;
};

// An ostream turns bad when an operation on it fails, so a closed output shows up after a failed
// write, not at the moment it closes.
bool output_closed(const AttemptSetup& setup) { return !setup.out.good(); }

// Why waiting for a connection ends early, or nothing.
std::optional<ConnectEnd> given_up(const AttemptSetup& setup, ProgramSide& side) {
  // Draining comes first, so that output waiting from a program that has just ended is still
  // taken.
  side.drain();
  if (interrupted()) return ConnectEnd::Interrupted;
  if (output_closed(setup)) return ConnectEnd::OutputClosed;
  if (!side.running()) return ConnectEnd::ProgramEnded;
  return std::nullopt;
}

// The connect deadline is the earlier of two limits, so the clock tells which one ran out. With 10
// s to connect but only 6 s left overall, the wait ends after 6 s and counts as OverallTimeout.
ConnectEnd timed_out(const AttemptSetup& setup) {
  return Clock::now() >= setup.overall_deadline ? ConnectEnd::OverallTimeout
                                                : ConnectEnd::TimedOut;
}

// Phase 1: start the program, with its port and GPU in its environment.
std::optional<Connection> start_program(const AttemptSetup& setup, ProgramSide& side) {
  const FollowOptions& options = setup.options;
  if (!options.spawn) return std::nullopt;
  std::vector<std::string> env{"TEVTEST_PORT=" + tevtest_port_value(options)};
  if (options.gpu_module) env.push_back("TEVTEST_GPU=" + *options.gpu_module);
  if (options.capture) env.push_back("TEVTEST_CAPTURE=" + *options.capture);
  std::string error;
  auto started = SpawnedProgram::start(*options.spawn, options.spawn_args, env, error);
  if (!started) return Connection{ConnectEnd::ProgramNotStarted, Socket(), "", error};
  side.take(std::move(*started));
  return std::nullopt;
}

// Phase 2a: where to connect. A program told to pick its port says which; wait for that.
std::optional<Connection> find_address(const AttemptSetup& setup, ProgramSide& side,
                                       Clock::time_point deadline, Address& address) {
  if (!side.spawned() || setup.options.address_given) {
    address = setup.options.address;
    return std::nullopt;
  }
  while (!side.announced()) {
    if (const auto end = given_up(setup, side)) return Connection{*end, Socket(), "", ""};
    if (Clock::now() >= deadline) {
      return Connection{timed_out(setup), Socket(), "",
                        fmt::format("{} did not say where it listens (a line \"{}ADDR:PORT\")",
                                    side.program().program(), announcement)};
    }
    // Kept short because an interrupt, a closed output and the deadline are noticed only between
    // waits.
    side.wait_for_output(20);
  }
  address = *side.announced();
  return std::nullopt;
}

// Phase 2: connect, trying until the connect timeout.
Connection connect_to_program(const AttemptSetup& setup, ProgramSide& side,
                              Clock::time_point start) {
  // Counted from the start of the attempt, so starting the program and waiting for its
  // announcement use up the same allowance as connecting.
  const auto deadline =
      std::min(start + clock_seconds(setup.options.connect_timeout), setup.overall_deadline);
  Address address;
  if (auto ended = find_address(setup, side, deadline, address)) return std::move(*ended);
  Connection connection;
  connection.address = address.to_string();
  setup.presenter.note(fmt::format("Connecting to {}...", connection.address));
  std::optional<ConnectEnd> stopped;
  // Returning false asks for an end to the trying and leaves the reason in stopped. A failure with
  // stopped still empty is put down to time running out.
  ConnectOutcome outcome = connect_with_retry(address, deadline, [&] {
    stopped = given_up(setup, side);
    return !stopped;
  });
  if (outcome.socket.valid()) {
    connection.end = ConnectEnd::Connected;
    connection.socket = std::move(outcome.socket);
  } else {
    connection.end = stopped ? *stopped : timed_out(setup);
    connection.error = outcome.error;
  }
  return connection;
}

// Phase 3: follow the stream to its end. "Connected" is said once the greeting is in.
StreamResult follow_stream(const AttemptSetup& setup, ProgramSide& side, Connection& connection,
                           RunModel& model, Clock::time_point start) {
  Presenter& presenter = setup.presenter;
  StreamConsumer consumer(model, &presenter);
  consumer.on_greeting([&] { presenter.note(fmt::format("Connected to {}", connection.address)); });
  ReadLimits limits;
  limits.inactivity_timeout = setup.options.inactivity_timeout;
  limits.run_start = start;
  limits.overall_deadline = setup.overall_deadline;
  limits.output_closed = [&] { return output_closed(setup); };
  const SideInput program_side{[&] { return side.output_fd(); }, [&] { side.drain(); }};
  const ReadOutcome read = read_stream(connection.socket, consumer, model, presenter,
                                       setup.options.raw ? &setup.out : nullptr, limits,
                                       &program_side);
  consumer.finish();
  // Lets go of the connection before phase 4, so that a program still writing to it is not left
  // waiting for a reader while the client waits for its exit.
  connection.socket = Socket();
  // A complete model is not enough: a stream that ended by a timeout or an interrupt does not
  // count as complete.
  return {read.end, read.end == StreamEnd::Closed && model.complete(), model.greeting_seen(),
          read.bytes, read.detail};
}

// Phase 4: see the program off. One that closed the connection is on its way out and gets
// a while to exit; one that went quiet or ran out of time is stopped at once.
ProgramReport see_program_off(const AttemptSetup& setup, ProgramSide& side, bool stream_closed) {
  if (stream_closed) {
    // With exit_grace at 10 and 4 s left overall, the program gets 4 s. With no time left the loop
    // is skipped and the program is stopped at once.
    const double grace =
        std::min(setup.options.exit_grace, seconds_until(setup.overall_deadline));
    const auto deadline = Clock::now() + clock_seconds(grace);
    while (side.program().running() && Clock::now() < deadline && !interrupted()) {
      side.wait_for_output(5);
    }
    if (side.program().running() && !interrupted()) {
      setup.presenter.note(
          fmt::format("{} did not exit after the run; stopping it", side.program().program()));
    }
  }
  return side.see_off();
}

}  // namespace

std::optional<Address> announced_address(std::string_view line) {
  const std::size_t at = line.find(announcement);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(at + announcement.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  auto address = parse_address(text);
  // An address that does not parse counts as no announcement, so find_address keeps waiting.
  if (!address) return std::nullopt;
  if (address->host == "0.0.0.0") address->host = "127.0.0.1";
  if (address->host == "::") address->host = "::1";
  return address;
}

std::string tevtest_port_value(const FollowOptions& options) {
  if (options.address_given) return std::to_string(options.address.port);
  return "127.0.0.1:0";
}

std::unique_ptr<Attempt> run_attempt(const AttemptSetup& setup) {
  auto attempt = std::make_unique<Attempt>(setup.limits);
  AttemptFacts& facts = attempt->facts;
  const auto start = Clock::now();
  attempt->started = std::chrono::system_clock::now();
  // Lets the verdict add its hint about programs that do not listen where TEVTEST_PORT says when
  // the connection times out.
  facts.announced = setup.options.spawn && !setup.options.address_given;

  ProgramSide side(setup);
  std::optional<Connection> not_started = start_program(setup, side);
  Connection connection =
      not_started ? std::move(*not_started) : connect_to_program(setup, side, start);
  facts.connect = connection.end;
  facts.connect_error = connection.error;
  facts.address = connection.address;
  facts.connect_seconds = seconds_since(start);
  if (connection.end == ConnectEnd::Connected) {
    facts.stream = follow_stream(setup, side, connection, attempt->model, start);
  }
  // A program that started is seen off even when the connection failed. Without a stream the flag
  // is false, so it gets no time to exit by itself.
  if (side.spawned()) {
    facts.program =
        see_program_off(setup, side, facts.stream && facts.stream->end == StreamEnd::Closed);
  }
  facts.duration_seconds = seconds_since(start);
  // Taken after the program is seen off, so the time it took to exit counts too. judge_attempt
  // then rules out another attempt.
  facts.deadline_passed = Clock::now() >= setup.overall_deadline;

  const FollowOptions& options = setup.options;
  attempt->verdict = judge_attempt(
      facts, attempt->model,
      {options.inactivity_timeout, options.overall_timeout, options.spawn.value_or("")});
  return attempt;
}

}  // namespace tevclient

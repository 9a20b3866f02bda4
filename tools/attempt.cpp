/*
 * Carries out one attempt at a run: optionally spawns the test program, connects to it, reads its
 * stream into a model and records how that ended. run_attempt() goes through these phases in
 * order, and they share the Attempt's model, end flags and outcome text. The program's own output
 * is drained during connecting, reading and shutdown alike. An empty outcome at the end means that
 * neither the stream nor the program gave a reason for failure, and `retryable` tells the caller
 * whether another attempt makes sense.
 */
#include "tools/attempt.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/end_summary.h"
#include "tools/program_output.h"
#include "tools/progress.h"
#include "tools/spawned_program.h"
#include "tools/stream_reader.h"

namespace tevclient {
namespace {

Clock::duration seconds(double value) {
  // Anything beyond a few years is as good as no limit, and must not overflow the clock.
  constexpr double longest = 1e8;
  // The minimum is taken while the value is still a double, before the cast to clock ticks. Even
  // in nanoseconds 1e8 s is 1e17, well within 64 bits.
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::min(value, longest)));
}

// Called after the program has been stopped or has exited, so that status, signal and the stopped
// flag are final.
ProgramReport program_report(const SpawnedProgram& program) {
  ProgramReport report;
  report.command = program.program();
  report.status = program.describe();
  report.exit_code = program.exit_code();
  report.signal = program.exit_signal();
  report.stopped_by_client = program.stopped_by_client();
  report.failed = !program.succeeded();
  return report;
}

}  // namespace

std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // Zeroing leaves the port at 0, which asks the system to pick a free one; getsockname() then
  // tells which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  // The socket is closed by now, so the spawned program can bind the port itself. A result of 0
  // means failure, and the caller falls back to default_port.
  return port;
}

std::unique_ptr<Attempt> run_attempt(const AttemptSetup& setup) {
  const ClientOptions& options = setup.options;
  Presenter& presenter = setup.presenter;
  // The attempt lives on the heap, so the references to its model, end and outcome hold until it
  // is returned.
  auto attempt = std::make_unique<Attempt>(setup.limits);
  RunModel& model = attempt->model;
  RunEnd& end = attempt->end;
  std::string& outcome = attempt->outcome;
  const auto start = Clock::now();
  attempt->started = std::chrono::system_clock::now();
  const auto output_closed = [&] { return !setup.out.good(); };

  // A spawned program gets a port of its own unless the address was given: it never meets
  // a stranger who holds the usual port.
  Address address = options.address;
  if (options.spawn && !options.address_given) {
    address = Address{"127.0.0.1", free_loopback_port()};
    if (address.port == 0) address.port = default_port;
  }
  attempt->address = address.to_string();

  // The program's own output: on the presenter's lines, or with --raw on standard error.
  ProgramOutput program_output([&](const std::string& line) {
    // With --raw the stream itself is written to setup.out, so the program's lines go elsewhere to
    // keep the two apart.
    if (options.raw) {
      setup.err << "program: " << line << '\n';
    } else {
      presenter.note("program: " + line);
    }
  });
  std::optional<SpawnedProgram> program;
  // Used at three points: between connection tries, while the stream is read, and after the
  // program has been stopped.
  const auto drain_program_output = [&] {
    if (program && program->output_fd() >= 0) program_output.take(program->read_output());
  };
  if (options.spawn) {
    std::string error;
    std::vector<std::string> env{"TEVTEST_PORT=" + std::to_string(address.port)};
    if (options.gpu_module) env.push_back("TEVTEST_GPU=" + *options.gpu_module);
    if (auto started = SpawnedProgram::start(*options.spawn, options.spawn_args, env, error)) {
      program.emplace(std::move(*started));
    } else {
      end.program_not_started = true;
      outcome = "program failed: " + error;
      attempt->duration_seconds = seconds_since(start);
      return attempt;
    }
  }

  presenter.note(fmt::format("Connecting to {}...", attempt->address));
  // Whichever limit comes first wins, so connecting cannot use up more than the overall time.
  const auto connect_deadline = std::min(start + seconds(options.connect_timeout),
                                         setup.overall_deadline);
  // The callback keeps the program's output flowing and returns false to give up: on an interrupt,
  // a closed output, or a program that has ended and so will not start listening.
  ConnectOutcome connection = connect_with_retry(address, connect_deadline, [&] {
    drain_program_output();
    return !interrupted() && !output_closed() && (!program || program->running());
  });
  bool stream_closed = false;
  if (!connection.socket.valid()) {
    // A program that ended by itself is checked first, since it explains the failed connection
    // better than the connection error does.
    if (program && !program->running() && !program->stopped_by_client()) {
      end.program_not_started = true;
      outcome = fmt::format("program failed: {} {} before accepting a connection",
                            program->program(), program->describe());
      attempt->retryable = true;
    } else if (interrupted()) {
      outcome = "incomplete: interrupted while connecting";
    } else if (output_closed()) {
      outcome = "incomplete: the client's output was closed";
      attempt->output_closed = true;
    } else {
      end.connect_failed = true;
      outcome = fmt::format("could not connect to {} within {}: {}", attempt->address,
                            format_duration(seconds_since(start)), connection.error);
      // The hint fits only when the client chose the port itself and passed it on in TEVTEST_PORT.
      if (program && !options.address_given) {
        outcome += " (a program that does not listen where TEVTEST_PORT says, such as an "
                   "emulator, needs --address 127.0.0.1:16784)";
      }
      attempt->retryable = Clock::now() < setup.overall_deadline;
    }
  } else {
    attempt->connected = true;
    presenter.note(fmt::format("Connected to {}", attempt->address));
    StreamConsumer consumer(model, &presenter);
    ReadLimits limits;
    limits.inactivity_timeout = options.inactivity_timeout;
    // The run counts from the start of the attempt, so time spent connecting is included.
    limits.run_start = start;
    limits.overall_deadline = setup.overall_deadline;
    limits.output_closed = output_closed;
    // Lets read_stream() watch the program's output beside the socket; -1 stands for no program.
    const SideInput program_side{[&] { return program ? program->output_fd() : -1; },
                                 drain_program_output};
    const ReadOutcome read = read_stream(connection.socket, consumer, model, presenter,
                                         options.raw ? &setup.out : nullptr, limits, &program_side);
    consumer.finish();
    connection.socket = Socket();
    // Taken after finish(), so the position describes the model as it is left.
    const std::string position = stream_position(model);
    // Silence and an early close allow a retry; an overall timeout, an interrupt and a closed
    // output do not set it. A close after a complete run leaves the outcome empty.
    switch (read.end) {
      case StreamEnd::InactivityTimeout:
        end.inactivity_timeout = true;
        outcome = fmt::format("inactivity timeout: nothing arrived for {}; {}",
                              format_duration(options.inactivity_timeout), position);
        attempt->retryable = true;
        break;
      case StreamEnd::OverallTimeout:
        end.overall_timeout = true;
        outcome = fmt::format("overall timeout after {}; {}",
                              format_duration(options.overall_timeout), position);
        break;
      case StreamEnd::Interrupted:
        outcome = "incomplete: interrupted; " + position;
        break;
      case StreamEnd::OutputClosed:
        outcome = "incomplete: the client's output was closed; " + position;
        attempt->output_closed = true;
        break;
      case StreamEnd::Closed:
        if (!model.complete()) {
          outcome = fmt::format("incomplete: {}{}; {}", incomplete_reason(model),
                                read.detail.empty() ? "" : " (" + read.detail + ")", position);
          attempt->retryable = true;
        }
        break;
    }
    stream_closed = read.end == StreamEnd::Closed;
    end.stream_complete = stream_closed && model.complete();
  }

  if (program) {
    // A program that closed the connection is on its way out; one that went quiet or ran out
    // of time is stopped at once.
    if (stream_closed) {
      const double left =
          std::chrono::duration<double>(setup.overall_deadline - Clock::now()).count();
      // Waits for the grace period or the time left, whichever is shorter, and never a negative
      // time: with a grace of 5 s and 2 s left it waits up to 2 s, and past the deadline 0 s.
      if (!program->wait_for(std::min(options.exit_grace, std::max(left, 0.0)))) {
        presenter.note(
            fmt::format("{} did not exit after the run; stopping it", program->program()));
      }
    }
    program->stop();  // does nothing when it has exited
    // The order matters: after the stop nothing more is printed, the drain fetches what remains,
    // and finish() comes before the lines are copied into the report.
    drain_program_output();
    program_output.finish();
    // A program that ended before connecting has been recorded already. Otherwise the flag is set
    // in addition, but an outcome from the stream is kept, because it came first and may be why
    // the program was stopped.
    if (!end.program_not_started && !program->succeeded()) {
      end.program_failed = true;
      if (outcome.empty()) {
        outcome = fmt::format("program failed: {} {}{}", program->program(), program->describe(),
                              program->stopped_by_client() ? " after being stopped" : "");
      }
    }
    attempt->program = program_report(*program);
    attempt->program->output = program_output.lines();
  }
  attempt->duration_seconds = seconds_since(start);
  // Comes last so that it overrides the branches above: with the overall time used up, a retry
  // could not run.
  if (Clock::now() >= setup.overall_deadline) attempt->retryable = false;
  return attempt;
}

}  // namespace tevclient

#include "tools/client_app.h"

#include <fmt/format.h>

#include "tools/baseline.h"
#include "tools/connection.h"
#include "tools/end_summary.h"
#include "tools/program_output.h"
#include "tools/progress.h"
#include "tools/results_json.h"
#include "tools/results_junit.h"
#include "tools/run_report.h"
#include "tools/spawned_program.h"
#include "tools/stream_reader.h"

namespace tevclient {
namespace {

Clock::duration seconds(double value) {
  // Anything beyond a few years is as good as no limit, and must not overflow the clock.
  constexpr double longest = 1e8;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::min(value, longest)));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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

std::string checks_outcome(const RunModel& model, const BaselineComparison* comparison) {
  if (comparison) {
    if (!comparison->new_failures.empty()) {
      return fmt::format(
          "failed checks: {} ({} still failing, {} fixed)",
          counted(static_cast<long long>(comparison->new_failures.size()), "new failure"),
          comparison->still_failing.size(), comparison->fixed.size());
    }
    return fmt::format("passed: no new failures ({} still failing, {} fixed)",
                       comparison->still_failing.size(), comparison->fixed.size());
  }
  std::string failed_tests;
  long long failures = 0;
  long long subtests = 0;
  for (const TestRecord& test : model.tests()) {
    subtests += test.subtests;
    if (test.verdict() != Verdict::Failed) continue;
    failures += std::max(test.reported_failures, static_cast<long long>(test.failures.size()));
    failed_tests += (failed_tests.empty() ? "" : ", ") + std::to_string(test.number);
  }
  if (failed_tests.empty()) {
    return fmt::format("passed: {} tests, {} subtests", model.tests().size(), subtests);
  }
  return fmt::format("failed checks: {} in test {}", counted(failures, "failure"), failed_tests);
}

}  // namespace

ExitStatus run_client(const ClientOptions& options, std::ostream& out, std::ostream& err) {
  const auto start = Clock::now();
  const auto started = std::chrono::system_clock::now();
  const auto overall_deadline = options.overall_timeout > 0
                                    ? start + seconds(options.overall_timeout)
                                    : Clock::time_point::max();
  const std::string address = options.address.to_string();

  std::optional<Baseline> baseline;
  if (options.baseline_file) {
    std::string error;
    baseline = read_json_baseline(*options.baseline_file, error);
    if (!baseline) {
      err << "tevtest-client: " << error << '\n';
      return ExitStatus::UsageError;
    }
  }

  catch_interrupts();
  Presenter presenter(out, options.raw ? PresenterStyle::Quiet : options.style, options.width);
  RunModel model;
  RunEnd end;
  bool stream_closed = false;
  std::string outcome;

  // The program's own output: on the presenter's lines, or with --raw on standard error.
  ProgramOutput program_output([&](const std::string& line) {
    if (options.raw) {
      err << "program: " << line << '\n';
    } else {
      presenter.note("program: " + line);
    }
  });
  std::optional<SpawnedProgram> program;
  const auto drain_program_output = [&] {
    if (program && program->output_fd() >= 0) program_output.take(program->read_output());
  };
  if (options.spawn) {
    std::string error;
    if (auto started_program = SpawnedProgram::start(*options.spawn, error)) {
      program.emplace(std::move(*started_program));
    } else {
      end.program_not_started = true;
      outcome = "program failed: " + error;
    }
  }

  if (outcome.empty()) {
    const auto connect_deadline =
        std::min(start + seconds(options.connect_timeout), overall_deadline);
    ConnectOutcome connection = connect_with_retry(options.address, connect_deadline, [&] {
      drain_program_output();
      return !interrupted() && (!program || program->running());
    });
    if (!connection.socket.valid()) {
      if (program && !program->running() && !program->stopped_by_client()) {
        end.program_not_started = true;
        outcome = fmt::format("program failed: {} {} before accepting a connection",
                              program->program(), program->describe());
      } else if (interrupted()) {
        outcome = "incomplete: interrupted while connecting";
      } else {
        end.connect_failed = true;
        outcome = fmt::format("could not connect to {} within {}: {}", address,
                              format_duration(seconds_since(start)), connection.error);
      }
    } else {
      presenter.note(fmt::format("Connected to {}", address));
      StreamConsumer consumer(model, &presenter);
      ReadLimits limits;
      limits.inactivity_timeout = options.inactivity_timeout;
      limits.run_start = start;
      limits.overall_deadline = overall_deadline;
      const SideInput program_side{[&] { return program ? program->output_fd() : -1; },
                                   drain_program_output};
      const ReadOutcome read = read_stream(connection.socket, consumer, model, presenter,
                                           options.raw ? &out : nullptr, limits, &program_side);
      consumer.finish();
      connection.socket = Socket();
      const std::string position = stream_position(model);
      switch (read.end) {
        case StreamEnd::InactivityTimeout:
          end.inactivity_timeout = true;
          outcome = fmt::format("inactivity timeout: nothing arrived for {}; {}",
                                format_duration(options.inactivity_timeout), position);
          break;
        case StreamEnd::OverallTimeout:
          end.overall_timeout = true;
          outcome = fmt::format("overall timeout after {}; {}",
                                format_duration(options.overall_timeout), position);
          break;
        case StreamEnd::Interrupted:
          outcome = "incomplete: interrupted; " + position;
          break;
        case StreamEnd::Closed:
          if (!model.complete()) {
            outcome = fmt::format("incomplete: {}{}; {}", incomplete_reason(model),
                                  read.detail.empty() ? "" : " (" + read.detail + ")", position);
          }
          break;
      }
      stream_closed = read.end == StreamEnd::Closed;
      end.stream_complete = stream_closed && model.complete();
    }
  }

  if (program) {
    // A program that closed the connection is on its way out; one that went quiet or ran out
    // of time is stopped at once.
    if (stream_closed) {
      const double left = std::chrono::duration<double>(overall_deadline - Clock::now()).count();
      if (!program->wait_for(std::min(options.exit_grace, std::max(left, 0.0)))) {
        presenter.note(
            fmt::format("{} did not exit after the run; stopping it", program->program()));
      }
    }
    program->stop();  // does nothing when it has exited
    drain_program_output();
    program_output.finish();
    if (!end.program_not_started && !program->succeeded()) {
      end.program_failed = true;
      if (outcome.empty()) {
        outcome = fmt::format("program failed: {} {}{}", program->program(), program->describe(),
                              program->stopped_by_client() ? " after being stopped" : "");
      }
    }
  }
  presenter.end_live();

  std::optional<BaselineComparison> comparison;
  if (baseline) comparison = compare_with_baseline(*baseline, model);
  end.checks_failed = comparison ? !comparison->new_failures.empty() : model.any_failed();
  if (outcome.empty()) outcome = checks_outcome(model, comparison ? &*comparison : nullptr);

  RunReport report(model);
  report.address = address;
  report.started = started;
  report.duration_seconds = seconds_since(start);
  report.exit_status = decide_exit_status(end);
  report.outcome = outcome;
  if (program) {
    report.program = program_report(*program);
    report.program->output = program_output.lines();
  }
  report.baseline = comparison ? &*comparison : nullptr;
  report.baseline_file = options.baseline_file.value_or("");

  std::string file_errors;
  const auto write = [&](const std::optional<std::string>& path, auto writer) {
    std::string error;
    if (path && !writer(*path, report, error)) {
      err << "tevtest-client: " << error << '\n';
      file_errors += (file_errors.empty() ? "" : "; ") + error;
    }
  };
  write(options.json_file, write_json_results);
  write(options.junit_file, write_junit_results);
  if (!file_errors.empty()) {
    end.file_error = true;
    report.exit_status = decide_exit_status(end);
    if (report.exit_status == ExitStatus::UsageError) report.outcome = "file error: " + file_errors;
  }

  print_end_summary(options.raw ? err : out, report);
  return report.exit_status;
}

}  // namespace tevclient

#include "tools/client_app.h"

#include <fmt/format.h>

#include <filesystem>

#include <memory>
#include <set>
#include <sstream>

#include "tools/analysis/diagnosis/diagnosis.h"
#include "tools/analysis/run_analysis.h"
#include "tools/command_line.h"
#include "tools/compare/compare_command.h"
#include "tools/decide/baseline.h"
#include "tools/decide/baseline_reader.h"
#include "tools/decide/classification.h"
#include "tools/decide/expectations.h"
#include "tools/follow/attempt.h"
#include "tools/follow/stream_reader.h"
#include "tools/report/end_summary.h"
#include "tools/report/output_files.h"
#include "tools/report/results_writers.h"
#include "tools/report/written_expectations.h"
#include "tools/run/progress.h"
#include "tools/run/run_report.h"

namespace tevclient {
namespace {

// The file asked for of `writer`'s format, or nullptr.
const std::string* results_file(const ClientOptions& options, const ResultsWriter& writer) {
  const auto found = options.results_files.find(writer.option);
  return found == options.results_files.end() ? nullptr : &found->second;
}

// {3, 7} gives "3, 7" and an empty list gives "". Numbers are neither sorted nor made unique, so a
// test number reported twice can appear twice.
std::string tests_list(const std::vector<int>& tests) {
  std::string text;
  for (const int test : tests) text += (text.empty() ? "" : ", ") + std::to_string(test);
  return text;
}

// "test 1, 2", "1 test beyond the limit of 1000" or both, joined by "and": where the
// unexpected failures are; the tests beyond the limit are only counted.
std::string failing_tests_text(const std::vector<int>& failing, const RunModel& model) {
  const UnkeptTests& unkept = model.unkept_tests();
  // However many failure lines the still open test has, it adds one test: 2 failed tests and 7
  // open failure lines make 3.
  const long long unkept_failing =
      saturating_add(unkept.failed, unkept.open_failure_lines > 0 ? 1 : 0);
  std::string text = failing.empty() ? "" : "test " + tests_list(failing);
  if (unkept_failing > 0) {
    text += fmt::format("{}{} beyond the limit of {}", text.empty() ? "" : " and ",
                        counted(unkept_failing, "test"), model.test_limit());
  }
  return text;
}

// The outcome line of a run whose stream ended properly: what its checks say.
std::string checks_outcome(const RunModel& model, const Classification& classification,
                           const BaselineComparison* comparison, bool expectations) {
  const long long expected = classification.total(Outcome::ExpectedFail);
  const long long flakes = classification.total(Outcome::Flake);
  std::string known;
  if (expected > 0 || flakes > 0) {
    known = fmt::format(" ({}, {})", counted_as(expected, Outcome::ExpectedFail),
                        counted_as(flakes, Outcome::Flake));
  }
  if (comparison && !expectations) {
    const long long still = static_cast<long long>(comparison->still_failing.size());
    const long long fixed = static_cast<long long>(comparison->fixed.size());
    const long long unexpected = classification.total(Outcome::Fail);
    if (unexpected > 0) {
      return fmt::format("failed checks: {} ({} still failing, {} fixed)",
                         counted(unexpected, "new failure"), still, fixed);
    }
    return fmt::format("passed: no new failures ({} still failing, {} fixed{})", still, fixed,
                       flakes > 0 ? ", " + counted_as(flakes, Outcome::Flake) : "");
  }
  std::vector<int> failing, passing_unexpectedly, said_failed;
  long long subtests = model.unkept_tests().subtests;
  for (const TestRecord& test : model.tests()) {
    subtests = saturating_add(subtests, test.subtests);
    const TestOutcomes* outcomes = classification.test(test);
    // A summary that says "failed" and counts no failure counts as one failure, though
    // nothing failed that was seen: the result says what the stream said instead.
    const bool only_said_failed = test.closed && test.summary_failed && test.failure_total() == 0;
    if (only_said_failed) said_failed.push_back(test.number);
    if (outcomes && outcomes->unexpected > (only_said_failed ? 1 : 0)) {
      failing.push_back(test.number);
    }
    if (outcomes && outcomes->unexpected_passes > 0) passing_unexpectedly.push_back(test.number);
  }
  const long long unexpected = classification.total(Outcome::Fail);
  const long long seen_unexpected = unexpected - static_cast<long long>(said_failed.size());
  const long long passes = classification.total(Outcome::UnexpectedPass);
  if (unexpected == 0 && passes == 0) {
    if (expectations || flakes > 0) return "passed: no unexpected outcomes" + known;
    return fmt::format("passed: {} tests, {} subtests",
                       saturating_add(static_cast<long long>(model.tests().size()),
                                      model.unkept_tests().closed),
                       subtests);
  }
  std::string text = "failed checks: ";
  if (seen_unexpected > 0) {
    text += fmt::format("{} in {}",
                        expectations ? counted_as(seen_unexpected, Outcome::Fail)
                                     : counted(seen_unexpected, "failure"),
                        failing_tests_text(failing, model));
  }
  if (!said_failed.empty()) {
    text += fmt::format("{}test {} said \"failed\" but counted no failure",
                        seen_unexpected > 0 ? ", " : "", tests_list(said_failed));
  }
  if (passes > 0) {
    text += fmt::format("{}{} in test {}", unexpected > 0 ? ", " : "",
                        counted_as(passes, Outcome::UnexpectedPass),
                        tests_list(passing_unexpectedly));
  }
  return text + known;
}

// The inputs that the run is judged by; false after telling `err` what is wrong.
struct Inputs {
  std::optional<Baseline> baseline;
  std::optional<Expectations> expectations;
};

bool read_inputs(const ClientOptions& options, Inputs& inputs, std::ostream& err) {
  std::string error;
  if (options.empty_file_option) {
    err << "tevtest-client: " << *options.empty_file_option << " was given an empty file name\n";
    return false;
  }
  if (options.baseline_file) {
    inputs.baseline = read_json_baseline(*options.baseline_file, error);
    if (!inputs.baseline) {
      err << "tevtest-client: " << error << '\n';
      return false;
    }
  }
  if (options.expectations_file) {
    inputs.expectations = read_expectations(*options.expectations_file, error);
    if (!inputs.expectations) {
      err << "tevtest-client: " << error << '\n';
      return false;
    }
  }
  std::vector<std::pair<std::string, std::string>> outputs;
  for (const ResultsWriter& writer : results_writers()) {
    if (const std::string* path = results_file(options, writer)) {
      outputs.push_back({std::string(writer.option), *path});
    }
  }
  if (const auto problem = output_paths_problem(outputs)) {
    err << "tevtest-client: " << *problem << '\n';
    return false;
  }
  return true;
}

using Attempts = std::vector<std::unique_ptr<Attempt>>;

// Every attempt, until one needs no other or none is left.
Attempts run_attempts(const ClientOptions& options, Presenter& presenter, std::ostream& out,
                      std::ostream& err, Clock::time_point overall_deadline) {
  Attempts attempts;
  // The first attempt gets the full default limits; each later one gets only what the attempts
  // before it left.
  KeepLimits limits;
  while (true) {
    // Held by pointer, so an attempt and its model keep their address while the vector grows; the
    // classification and the report rely on such addresses.
    attempts.push_back(run_attempt({options, presenter, out, err, overall_deadline, limits}));
    const Attempt& last = *attempts.back();
    // The size already includes the attempt just made. With 2 retries, sizes 1 and 2 go on and 3
    // stops, so three attempts are made at most; with 0 retries the first is the last.
    if (!last.verdict.retryable || interrupted() ||
        static_cast<int>(attempts.size()) > options.retries) {
      break;
    }
    presenter.end_live();
    presenter.note(fmt::format("The run ended early ({}); trying again: attempt {} of {}",
                               last.verdict.outcome, attempts.size() + 1, options.retries + 1));
    limits = limits_left(limits, last.model);
  }
  presenter.end_live();
  return attempts;
}

// How the checks of the run count and what its failures have in common: worked out once,
// here, for the summary and every results file.
struct Judgement {
  Classification classification;
  RunAnalysis analysis;
  std::optional<BaselineComparison> comparison;
};

// When sorting the failures stops: at an interrupt or the deadline, and for a run that one
// of them has ended already, after a short while, so that the files still tell expected
// failures and flakes apart.
StopCheck sorting_stop(Clock::time_point overall_deadline) {
  // An interrupt or a passed deadline stays true once it is, so this condition alone would stop
  // the sorting at its first question when the run has already been ended that way.
  const auto over = [overall_deadline] {
    return interrupted() || Clock::now() >= overall_deadline;
  };
  if (!over()) return over;
  // From here only the clock counts: half a second from now, whatever the deadline or a further
  // interrupt says.
  const auto until = Clock::now() + clock_seconds(0.5);
  return [until] { return Clock::now() >= until; };
}

// The directory of the client's own executable, or empty.
std::string own_directory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

// A spawned run recorded (--capture): replayed into the reference GPU with the named
// mistakes' fault switches on (tevtest-replay and the faults module beside the client). An
// interrupt or the deadline, before it or while it runs, cuts it short.
void confirm_recorded_run(const ClientOptions& options, RunAnalysis& analysis,
                          Clock::time_point overall_deadline) {
  if (!options.spawn || !options.capture || analysis.diagnosis.empty()) return;
  const std::string directory = own_directory();
  const ReplayStop stop = [&options, overall_deadline]() -> std::string {
    if (interrupted()) return "interrupted";
    if (Clock::now() >= overall_deadline) {
      return "overall timeout after " + format_duration(options.overall_timeout);
    }
    return "";
  };
  analysis.confirmation =
      confirm_by_replay(analysis.diagnosis, *options.capture, directory + "/tevtest-replay",
                        directory + "/../lib/libtevtest_gpu_reference_faults.so", stop);
}

// The final attempt's tests as compared with a baseline, with their diagnosis lines.
ComparedRun compared_final_run(const RunModel& model, const RunAnalysis& analysis) {
  ComparedRun run = compared_run(model);
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (const auto* diagnosed = analysis.diagnosis_of(model.tests()[i])) {
      run[i].diagnosis = diagnosis::diagnosis_lines(*diagnosed);
    }
  }
  return run;
}

Judgement judge_checks(const Attempts& attempts, const Inputs& inputs, const ClientOptions& options,
                       Clock::time_point overall_deadline) {
  const StopCheck stop = sorting_stop(overall_deadline);
  std::vector<const RunModel*> models;
  for (const auto& attempt : attempts) models.push_back(&attempt->model);
  Judgement judgement;
  judgement.classification =
      classify(models, inputs.expectations ? &*inputs.expectations : nullptr,
               inputs.baseline ? &*inputs.baseline : nullptr, options.baseline_file.value_or(""),
               stop);
  std::vector<const Failure*> earlier_flakes;
  for (const ClassifiedFailure& entry : judgement.classification.earlier_flakes) {
    earlier_flakes.push_back(entry.failure);
  }
  judgement.analysis = analyse_run(attempts.back()->model, earlier_flakes);
  confirm_recorded_run(options, judgement.analysis, overall_deadline);
  if (inputs.baseline) {
    judgement.comparison = compare_runs(compared_run(*inputs.baseline),
                                        compared_final_run(attempts.back()->model, judgement.analysis));
    // The page shows the baseline's failures that this run fixed, too.
    for (const KeyedFailure& entry : judgement.comparison->fixed) {
      judgement.analysis.fields.read_failure(entry.failure);
    }
  }
  return judgement;
}

// The run's conditions and its outcome line: the final attempt's, with the checks, and a
// classification cut short by the deadline or an interrupt.
void judge_run(const Attempt& final_attempt, const Judgement& judgement, const Inputs& inputs,
               const ClientOptions& options, RunEnd& end, std::string& outcome) {
  end = final_attempt.verdict.end;
  outcome = final_attempt.verdict.outcome;
  const Classification& classification = judgement.classification;
  end.checks_failed = classification.unexpected_total() > 0;
  const auto& confirmation = judgement.analysis.confirmation;
  const char* cut_while = classification.cut_short                    ? "the failures were sorted"
                          : confirmation && confirmation->cut_short ? "the run was replayed"
                                                                    : nullptr;
  if (cut_while && outcome.empty()) {
    if (interrupted()) {
      end.stream_complete = false;
      outcome = fmt::format("incomplete: interrupted while {}", cut_while);
    } else {
      end.overall_timeout = true;
      outcome = fmt::format("overall timeout after {} while {}",
                            format_duration(options.overall_timeout), cut_while);
    }
  }
  if (outcome.empty() && !end.checks_failed && end.stream_damaged) {
    outcome = "incomplete: not a whole run of the program: " + final_attempt.verdict.damage;
  }
  if (outcome.empty()) {
    outcome = checks_outcome(final_attempt.model, classification,
                             judgement.comparison ? &*judgement.comparison : nullptr,
                             inputs.expectations.has_value());
  }
}

RunReport build_report(const Attempts& attempts, const Judgement& judgement, const Inputs& inputs,
                       const ClientOptions& options, const RunEnd& end, const std::string& outcome,
                       Clock::time_point start) {
  const Attempt& final_attempt = *attempts.back();
  RunReport report(final_attempt.model, judgement.classification, judgement.analysis);
  report.address = final_attempt.facts.address;
  report.connected = final_attempt.facts.connect == ConnectEnd::Connected;
  report.started = attempts.front()->started;
  report.duration_seconds = seconds_since(start);
  // The files carry the run's status; one that cannot be written adds 7 to the client's.
  report.exit_status = decide_exit_status(end);
  report.outcome = outcome;
  report.interrupted = interrupted();
  report.program = final_attempt.facts.program;
  report.baseline = judgement.comparison ? &*judgement.comparison : nullptr;
  report.baseline_file = options.baseline_file.value_or("");
  report.listed_per_test = options.show_failures;
  for (const ResultsWriter& writer : results_writers()) {
    const std::string* path = results_file(options, writer);
    if (path && writer.every_failure) report.files_with_every_failure.push_back(*path);
  }
  if (inputs.expectations) {
    report.expectations_file = inputs.expectations->file;
    report.expectation_entries = inputs.expectations->entries.size();
  }
  for (const auto& attempt : attempts) {
    const bool last = attempt.get() == &final_attempt;
    report.attempts.push_back(
        {&attempt->model, attempt->facts.address,
         attempt->facts.connect == ConnectEnd::Connected, attempt->started,
         attempt->facts.duration_seconds,
         last ? report.exit_status : decide_exit_status(attempt->verdict.end),
         last ? outcome : attempt->verdict.outcome, attempt->facts.program});
  }
  return report;
}

// What writing the results files came to.
struct Written {
  std::string errors;       // what could not be written, "" when all were
  std::string not_written;  // the files left out after an interrupt while writing
};

// Writes every results file asked for, the JSON file first. An interrupt that arrives while
// they are written leaves the files not yet begun unwritten (one that came earlier does not:
// the files are what it stopped the run for).
Written write_results(const ClientOptions& options, const RunReport& report, std::ostream& err) {
  Written written;
  const bool interrupted_before = interrupted();
  for (const ResultsWriter& writer : results_writers()) {
    const std::string* path = results_file(options, writer);
    if (!path) continue;
    if (!interrupted_before && interrupted()) {
      written.not_written += fmt::format("{}{} {}", written.not_written.empty() ? "" : ", ",
                                         writer.option, *path);
      continue;
    }
    std::string error;
    if (!writer.write(*path, report, error)) {
      err << "tevtest-client: " << error << '\n';
      written.errors += (written.errors.empty() ? "" : "; ") + error;
    }
  }
  if (!written.not_written.empty()) {
    err << "tevtest-client: interrupted while writing the results: " << written.not_written
        << " not written\n";
  }
  return written;
}

// Where every failure line is, for the line that counts those the log does not show.
std::string all_failures_where(const ClientOptions& options) {
  std::vector<std::string> paths;
  for (const ResultsWriter& writer : results_writers()) {
    const std::string* path = results_file(options, writer);
    if (path && writer.every_failure) paths.push_back(*path);
  }
  if (paths.empty()) {
    return "--show-failures all, " + every_failure_options(" FILE", " or ") + " show them all";
  }
  return "all of them are in " + every_failure_files(paths);
}

// The live log's view of a failure: expected (with the reason) or counting.
Presenter::KnownFailure known_failures(const Inputs& inputs, const ClientOptions& options) {
  if (!inputs.expectations && !inputs.baseline) return {};
  // Shared, so that copies of the returned function use one set instead of each copying it.
  auto in_baseline = std::make_shared<std::set<std::pair<int, long long>>>();
  if (inputs.baseline) {
    for (const BaselineTest& test : inputs.baseline->tests) {
      for (const Failure& failure : test.failures) in_baseline->insert({test.number, failure.subtest});
    }
  }
  // The returned function keeps this pointer, so `inputs` must outlive the presenter that holds
  // the function.
  const Expectations* expectations = inputs.expectations ? &*inputs.expectations : nullptr;
  const std::string baseline_file = options.baseline_file.value_or("");
  return [=](int test, const FailureLine& failure) -> std::optional<std::string> {
    // A history of one failed attempt: while the run is live no other attempt is consulted, so
    // only the expectations and the baseline can excuse the failure. The final classification may
    // still call it a flake.
    const CheckHistory check{test, failure.subtest, {CheckSeen::Failed}, failure.message,
                             in_baseline->count({test, failure.subtest}) > 0};
    const CheckVerdict verdict = classify_check(check, expectations, baseline_file);
    if (!verdict.outcome || *verdict.outcome == Outcome::Fail) return std::nullopt;
    return verdict.reason;
  };
}

Clock::time_point deadline_of(const ClientOptions& options, Clock::time_point start) {
  // Without a timeout the deadline is the latest time there is, so comparisons with it need no
  // special case.
  return options.overall_timeout > 0 ? start + clock_seconds(options.overall_timeout)
                                     : Clock::time_point::max();
}

// Without a run: the expectations of an earlier run written, its comparison with a baseline
// (as compare BASELINE FROM-JSON gives it), or both.
ExitStatus run_from_json(const ClientOptions& options, std::ostream& out, std::ostream& err) {
  const auto path = [&options](std::string_view option) -> std::optional<std::string> {
    const auto found = options.results_files.find(option);
    if (found == options.results_files.end()) return std::nullopt;
    return found->second;
  };
  if (const auto expectations = path("--write-expectations")) {
    const ExitStatus written =
        write_expectations_from_json(*options.from_json_file, *expectations, out, err);
    if (written != ExitStatus::Passed || !options.baseline_file) return written;
  }
  CompareOptions comparison;
  comparison.files = {*options.baseline_file, *options.from_json_file};
  comparison.json_file = path("--json");
  comparison.junit_file = path("--junit");
  comparison.html_file = path("--html");
  comparison.show_failures = options.show_failures;
  return run_compare(comparison, out, err);
}

}  // namespace

KeepLimits limits_left(KeepLimits limits, const RunModel& model) {
  // The values are unsigned: 5 less 8 must give 0, as wrapping round would turn a used-up limit
  // into a huge one.
  const auto less = [](std::size_t value, std::size_t used) { return value > used ? value - used : 0; };
  // Only lines kept use up the limit. Of 300 failures with 20 dropped, 280 were kept, so a limit
  // of 1000 leaves 720 for the next attempt.
  limits.failures = less(limits.failures, model.failure_count() - static_cast<std::size_t>(model.failures_dropped()));
  limits.failure_bytes = less(limits.failure_bytes, model.failure_bytes_kept());
  limits.stray_lines = less(limits.stray_lines, model.stray_lines().size());
  limits.stray_bytes = less(limits.stray_bytes, model.stray_bytes_kept());
  limits.tests = less(limits.tests, model.tests().size());
  return limits;
}

ExitStatus run_client(const ClientOptions& options, std::ostream& out, std::ostream& err) {
  const auto start = Clock::now();
  Inputs inputs;
  if (!read_inputs(options, inputs, err)) return ExitStatus::UsageError;
  if (options.from_json_file) return run_from_json(options, out, err);
  const auto overall_deadline = deadline_of(options, start);
  catch_interrupts();
  Presenter presenter(out, options.raw ? PresenterStyle::Quiet : options.style, options.width);
  presenter.set_width_source(options.width_source);
  presenter.set_colour(options.colour);
  presenter.set_failure_limit(options.show_failures, all_failures_where(options));
  presenter.set_known_failures(known_failures(inputs, options));

  const Attempts attempts = run_attempts(options, presenter, out, err, overall_deadline);
  const Judgement judgement = judge_checks(attempts, inputs, options, overall_deadline);
  RunEnd end;
  std::string outcome;
  judge_run(*attempts.back(), judgement, inputs, options, end, outcome);
  RunReport report = build_report(attempts, judgement, inputs, options, end, outcome, start);
  // The log for the files: what was printed, and the summary as it stands now (only a file
  // that cannot be written changes it later).
  std::ostringstream summary;
  print_end_summary(summary, report, false);
  report.log = presenter.log() + summary.str();
  // A FIFO's reader gets until the deadline (a second at least, for a run that the deadline
  // ended) and the inactivity limit without taking anything.
  const auto write_deadline = std::max(overall_deadline, Clock::now() + clock_seconds(1));
  set_in_place_wait([write_deadline] { return interrupted() || Clock::now() >= write_deadline; },
                    options.inactivity_timeout > 0 ? options.inactivity_timeout : 10);
  const Written written = write_results(options, report, err);

  end.file_error = !written.errors.empty();
  if (!written.not_written.empty()) end.stream_complete = false;
  report.exit_status = decide_exit_status(end);
  if (report.exit_status == ExitStatus::UsageError) report.outcome = "file error: " + written.errors;
  if (report.exit_status == ExitStatus::Incomplete && !written.not_written.empty()) {
    report.outcome = "incomplete: interrupted while writing the results (" + written.not_written +
                     " not written)";
  }
  // With the output closed there is nobody to tell.
  if (!attempts.back()->verdict.output_closed) {
    print_end_summary(options.raw ? err : out, report, options.colour);
  }
  return report.exit_status;
}

}  // namespace tevclient

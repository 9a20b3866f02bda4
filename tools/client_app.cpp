#include "tools/client_app.h"

#include <fmt/format.h>

#include "tools/attempt.h"
#include "tools/baseline.h"
#include "tools/classification.h"
#include "tools/end_summary.h"
#include "tools/expectations.h"
#include "tools/output_files.h"
#include "tools/progress.h"
#include "tools/results_html.h"
#include "tools/results_json.h"
#include "tools/results_junit.h"
#include "tools/run_report.h"
#include "tools/stream_reader.h"
#include "tools/written_expectations.h"

namespace tevclient {
namespace {

std::string tests_list(const std::vector<int>& tests) {
  std::string text;
  for (const int test : tests) text += (text.empty() ? "" : ", ") + std::to_string(test);
  return text;
}

// The outcome line of a run whose stream ended properly: what its checks say.
std::string checks_outcome(const RunModel& model, const Classification& classification,
                           const BaselineComparison* comparison, bool expectations) {
  const long long expected = classification.total(Outcome::ExpectedFail);
  const long long flakes = classification.total(Outcome::Flake);
  std::string known;
  if (expected > 0 || flakes > 0) {
    known = fmt::format(" ({}, {})", counted(expected, "expected failure"), counted(flakes, "flake"));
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
                       flakes > 0 ? ", " + counted(flakes, "flake") : "");
  }
  std::vector<int> failing, passing_unexpectedly;
  long long subtests = 0;
  for (const TestRecord& test : model.tests()) {
    subtests = saturating_add(subtests, test.subtests);
    const TestOutcomes* outcomes = classification.test(test.number);
    if (outcomes && outcomes->unexpected > 0) failing.push_back(test.number);
    if (outcomes && outcomes->unexpected_passes > 0) passing_unexpectedly.push_back(test.number);
  }
  const long long unexpected = classification.total(Outcome::Fail);
  const long long passes = classification.total(Outcome::UnexpectedPass);
  if (unexpected == 0 && passes == 0) {
    if (expectations || flakes > 0) return "passed: no unexpected outcomes" + known;
    return fmt::format("passed: {} tests, {} subtests", model.tests().size(), subtests);
  }
  std::string text = "failed checks: ";
  if (unexpected > 0) {
    text += fmt::format("{} in test {}",
                        counted(unexpected, expectations ? "unexpected failure" : "failure"),
                        tests_list(failing));
  }
  if (passes > 0) {
    text += fmt::format("{}{} in test {}", unexpected > 0 ? ", " : "",
                        counted(passes, "unexpected pass", "unexpected passes"),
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
  const auto add = [&](const char* name, const std::optional<std::string>& path) {
    if (path) outputs.push_back({name, *path});
  };
  add("--json", options.json_file);
  add("--junit", options.junit_file);
  add("--html", options.html_file);
  add("--write-expectations", options.write_expectations_file);
  if (const auto problem = output_paths_problem(outputs)) {
    err << "tevtest-client: " << *problem << '\n';
    return false;
  }
  return true;
}

// What an attempt leaves for the next one to keep, so that all attempts together stay
// within one run's limits.
KeepLimits limits_after(KeepLimits limits, const RunModel& model) {
  const auto less = [](std::size_t value, std::size_t used) { return value > used ? value - used : 0; };
  limits.failures = less(limits.failures, model.failure_count() - static_cast<std::size_t>(model.failures_dropped()));
  limits.failure_bytes = less(limits.failure_bytes, model.failure_bytes_kept());
  limits.stray_lines = less(limits.stray_lines, model.stray_lines().size());
  limits.stray_bytes = less(limits.stray_bytes, model.stray_bytes_kept());
  return limits;
}

}  // namespace

ExitStatus run_client(const ClientOptions& options, std::ostream& out, std::ostream& err) {
  const auto start = Clock::now();
  Inputs inputs;
  if (!read_inputs(options, inputs, err)) return ExitStatus::UsageError;
  if (options.from_json_file) {
    return write_expectations_from_json(*options.from_json_file, *options.write_expectations_file,
                                        out, err);
  }
  const auto overall_deadline = options.overall_timeout > 0
                                    ? start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(
                                                      std::min(options.overall_timeout, 1e8)))
                                    : Clock::time_point::max();

  catch_interrupts();
  Presenter presenter(out, options.raw ? PresenterStyle::Quiet : options.style, options.width);
  presenter.set_width_source(options.width_source);
  presenter.set_colour(options.colour);
  std::vector<std::unique_ptr<Attempt>> attempts;
  KeepLimits limits;
  while (true) {
    attempts.push_back(run_attempt({options, presenter, out, err, overall_deadline, limits}));
    const Attempt& last = *attempts.back();
    if (!last.retryable || interrupted() || static_cast<int>(attempts.size()) > options.retries) {
      break;
    }
    presenter.end_live();
    presenter.note(fmt::format("The run ended early ({}); trying again: attempt {} of {}",
                               last.outcome, attempts.size() + 1, options.retries + 1));
    limits = limits_after(limits, last.model);
  }
  presenter.end_live();

  Attempt& final_attempt = *attempts.back();
  const RunModel& model = final_attempt.model;
  std::vector<const RunModel*> models;
  for (const auto& attempt : attempts) models.push_back(&attempt->model);
  const Classification classification =
      classify(models, inputs.expectations ? &*inputs.expectations : nullptr,
               inputs.baseline ? &*inputs.baseline : nullptr, options.baseline_file.value_or(""));
  std::optional<BaselineComparison> comparison;
  if (inputs.baseline) comparison = compare_with_baseline(*inputs.baseline, model);

  RunEnd end = final_attempt.end;
  end.checks_failed = classification.unexpected_total() > 0;
  std::string outcome = final_attempt.outcome;
  if (outcome.empty()) {
    outcome = checks_outcome(model, classification, comparison ? &*comparison : nullptr,
                             inputs.expectations.has_value());
  }

  RunReport report(model);
  report.address = final_attempt.address;
  report.connected = final_attempt.connected;
  report.started = attempts.front()->started;
  report.duration_seconds = seconds_since(start);
  report.exit_status = decide_exit_status(end);
  report.outcome = outcome;
  report.program = final_attempt.program;
  report.baseline = comparison ? &*comparison : nullptr;
  report.baseline_file = options.baseline_file.value_or("");
  report.classification = &classification;
  if (inputs.expectations) {
    report.expectations_file = inputs.expectations->file;
    report.expectation_entries = inputs.expectations->entries.size();
  }
  for (const auto& attempt : attempts) {
    report.attempts.push_back({&attempt->model, attempt->address, attempt->connected,
                               attempt->started, attempt->duration_seconds,
                               decide_exit_status(attempt->end), attempt->outcome,
                               attempt->program});
  }
  report.attempts.back().exit_status = report.exit_status;
  report.attempts.back().outcome = outcome;

  std::string file_errors;
  const auto write = [&](const std::optional<std::string>& path, auto writer) {
    std::string error;
    if (path && !writer(*path, report, error)) {
      err << "tevtest-client: " << error << '\n';
      file_errors += (file_errors.empty() ? "" : "; ") + error;
    }
  };
  write(options.write_expectations_file, write_expectations_from_run);
  if (!file_errors.empty()) end.file_error = true;
  // The results files carry the final status, file errors included.
  report.exit_status = decide_exit_status(end);
  write(options.json_file, write_json_results);
  write(options.junit_file, write_junit_results);
  write(options.html_file, write_html_results);
  if (!file_errors.empty()) {
    end.file_error = true;
    report.exit_status = decide_exit_status(end);
    if (report.exit_status == ExitStatus::UsageError) report.outcome = "file error: " + file_errors;
  }

  // With the output closed there is nobody to tell.
  if (!final_attempt.output_closed) {
    print_end_summary(options.raw ? err : out, report, options.colour);
  }
  return report.exit_status;
}

}  // namespace tevclient

/*
 * Turns the words after "compare" into options and carries a comparison from its input files to an
 * exit status. The parser gives back filled options, or nothing plus a message. The runner takes
 * those options, checks the output paths, reads and compares the runs, prints them step by step,
 * writes the files asked for and ends with one result line. It does not look at the help flag, so
 * a caller has to do that first: with help set, the number of files has not been checked.
 */
#include "tools/compare/compare_command.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <fmt/format.h>

#include "tools/compare/compare_files.h"
#include "tools/compare/runs_comparison.h"
#include "tools/report/comparison_text.h"
#include "tools/report/output_files.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

// Nothing is a valid answer here and means all, so a mistake shows in `error` alone. The whole
// text must be consumed: "12x" stops early and is refused, as are "" and a number too large for
// long long, while "-3" parses and fails on value < 0.
std::optional<long long> parse_shown(const std::string& text, std::string& error) {
  if (text == "all") return std::nullopt;
  long long value = -1;
  const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (rc != std::errc() || end != text.data() + text.size() || value < 0) {
    error = fmt::format("--show-failures takes a whole number from 0 or \"all\" (not \"{}\")", text);
  }
  return value;
}

// Each run: its file, the GPU it used and its result line.
void print_runs(std::ostream& out, const RunsComparison& comparison) {
  out << fmt::format("Runs compared: {}\n", comparison.runs.size());
  for (std::size_t i = 0; i < comparison.runs.size(); ++i) {
    const Baseline& run = comparison.runs[i].run;
    out << fmt::format("  {}: GPU {}; {}\n", run_name(comparison, i),
                       run.gpu.empty() ? "not named" : printable_text(run.gpu, 300),
                       run.outcome.empty() ? "no result line" : printable_text(run.outcome, 500));
  }
}

}  // namespace

std::string compare_help_text() {
  return R"(Usage: tevtest-client compare [OPTIONS] A.json B.json [C.json ...]

Compares the results files (--json) of two or more runs, of one GPU over its
commits or of different GPUs, without a run: each run against the one before
it, per test the checks that regressed (failed, and passed in the run before),
were fixed, still fail or were not reached in one of the two, and the tests
whose diagnosis changed. A check is known by its test and subtest number.

Options:
  --json FILE           the comparison for scripts
  --junit FILE          JUnit XML: a testcase per test and run, failing on
                        its regressions
  --html FILE           one self-contained page with the runs side by side
  --show-failures N|all failure lines shown per test and list (default 20)
  --help                print this text

Exit status: 0 no regressions, 1 regressions, 7 a file that cannot be read
or written (or a bad command line).
)";
}

std::optional<CompareOptions> parse_compare_command(const std::vector<std::string>& args,
                                                    std::string& error) {
  CompareOptions options;
  CLI::App app("tevtest-client compare", "tevtest-client compare");
  // Removes CLI11's own help flag, which would end the parse with an exception; -h and --help
  // become a plain flag below.
  app.set_help_flag();
  std::string json, junit, html, shown;
  app.add_option("--json", json);
  app.add_option("--junit", junit);
  app.add_option("--html", html);
  app.add_option("--show-failures", shown);
  app.add_flag("-h,--help", options.help);
  app.add_option("files", options.files);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them so
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return std::nullopt;
  }
  // Comes before the other checks, so --help works without files or beside a bad --show-failures.
  if (options.help) return options;
  if (!shown.empty()) {
    // `error` must be empty when the caller passes it in: "all" also returns nothing, so old text
    // left in it would make a good command fail.
    options.show_failures = parse_shown(shown, error);
    if (!error.empty()) return std::nullopt;
  }
  for (auto [text, field] : {std::pair{&json, &options.json_file}, {&junit, &options.junit_file},
                             {&html, &options.html_file}}) {
    if (!text->empty()) *field = *text;
  }
  if (options.files.size() < 2) {
    error = "compare takes two or more results files (the --json files of runs), earliest first";
    return std::nullopt;
  }
  return options;
}

ExitStatus run_compare(const CompareOptions& options, std::ostream& out, std::ostream& err) {
  // Checked before any run is read, so a bad output path ends the command with nothing printed to
  // `out`.
  if (const auto problem = output_paths_problem(compare_outputs(options))) {
    err << "tevtest-client: " << *problem << '\n';
    return ExitStatus::UsageError;
  }
  std::string error;
  const auto comparison = compare_files(options.files, error);
  if (!comparison) {
    err << "tevtest-client: " << error << '\n';
    return ExitStatus::UsageError;
  }
  print_runs(out, *comparison);
  for (std::size_t step = 0; step < comparison->steps.size(); ++step) {
    // Step 0 prints "Run 2 against run 1"; the labels passed below name the earlier run first.
    out << fmt::format("Run {} against run {}:\n", step + 2, step + 1);
    print_comparison(out, comparison->steps[step], options.show_failures,
                     {fmt::format("run {}", step + 1), fmt::format("run {}", step + 2)});
  }
  ExitStatus status = comparison->exit_status();
  std::string outcome = comparison->outcome();
  // Runs after the comparison is printed, so a failed write still leaves the text. It replaces
  // both status and outcome, even when there were regressions.
  if (const std::string errors = write_compare_files(options, *comparison, err); !errors.empty()) {
    status = ExitStatus::UsageError;
    outcome = "file error: " + errors;
  }
  out << fmt::format("Result: {} (exit status {})\n", outcome, to_int(status));
  out.flush();
  return status;
}

}  // namespace tevclient

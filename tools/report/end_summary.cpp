/*
 * Writes the closing text of a run to a stream, reading everything from a finished RunReport and
 * changing nothing in it. print_end_summary fixes the order of the blocks: tests first, then
 * triage and diagnosis, unexpected passes, run facts, the comparison with a baseline if there is
 * one, and the result last. The helpers each print one block and leave it out, or shorten it, when
 * the report has nothing for it. The classification supplies the expected and unexpected counts,
 * while the model supplies the tests and what was counted beyond its limits.
 */
#include "tools/report/end_summary.h"

#include <fmt/format.h>

#include "tools/analysis/diagnosis/diagnosis.h"
#include "tools/analysis/run_analysis.h"
#include "tools/analysis/triage.h"
#include "tools/decide/baseline.h"
#include "tools/decide/classification.h"
#include "tools/decide/test_verdict.h"
#include "tools/follow/program_gpu.h"
#include "tools/follow/terminal.h"
#include "tools/report/comparison_text.h"
#include "tools/run/progress.h"
#include "tools/run/run_position.h"

namespace tevclient {

namespace {

// "342 failures (1 unexpected: subtest 63389; 341 expected, 0 flakes)" or "3 failures": the
// unexpected first, named.
std::string failures_text(const TestRecord& test, const TestOutcomes* outcomes,
                          const Classification& classification) {
  std::string text = counted(test.failure_total(), "failure");
  // The split is added only when something was expected or flaky. With 3 failures, all unexpected,
  // the text stays "3 failures"; with null outcomes the bare count is all there is.
  if (outcomes && (outcomes->expected > 0 || outcomes->flakes > 0)) {
    const SubtestRanges unexpected = unexpected_subtests(classification, test);
    text += fmt::format(" ({} unexpected{}; {} expected, {})", outcomes->unexpected,
                        unexpected.empty() ? "" : ": " + subtests_text(unexpected),
                        outcomes->expected, counted_as(outcomes->flakes, Outcome::Flake));
  }
  if (outcomes && outcomes->unexpected_passes > 0) {
    text += ", " + counted_as(outcomes->unexpected_passes, Outcome::UnexpectedPass);
    // Passes are matched to the test by the address of its record, so `test` must be the model's
    // own object: a copy would match nothing and the subtests would go unnamed.
    for (const UnexpectedPasses& passes : classification.unexpected_passes) {
      if (passes.record == &test) text += ": " + subtests_text(passes.subtests);
    }
  }
  return text;
}

// A line per test, and one for the tests beyond the limit.
void print_tests(std::ostream& out, const RunReport& report, bool colour) {
  const RunModel& model = report.model;
  const Classification& classification = report.classification;
  out << "Summary:\n";
  // Tests beyond the limit count as reported, so this line needs both the kept and the unkept to
  // be none.
  if (model.tests().empty() && model.unkept_tests().count() == 0) out << "  no test reported\n";
  for (const TestRecord& test : model.tests()) {
    const TestOutcomes* outcomes = classification.test(test);
    // A test that was never closed has no final verdict or totals: it gets the incomplete wording,
    // the place it reached and the failure lines received so far, and skips the verdict below.
    if (!test.closed) {
      out << fmt::format("  Test {}: {} after {}, {} so far\n", test.number,
                         coloured(words_for(CountedVerdict::Incomplete).log, false, colour),
                         reached_text(test),
                         counted(test.failure_lines(), "failure"));
      continue;
    }
    const TermWords& verdict = words_for(counted_verdict(test, outcomes));
    out << fmt::format("  Test {}: {}, {}, {}\n", test.number,
                       coloured(verdict.log, verdict.good, colour),
                       counted(test.subtests, "subtest"),
                       failures_text(test, outcomes, classification));
  }
  if (const UnkeptTests& unkept = model.unkept_tests(); unkept.count() > 0) {
    out << fmt::format("  {} beyond the limit of {}, counted but not kept: {}\n",
                       counted(unkept.count(), "more test"), model.test_limit(),
                       unkept_tests_text(unkept));
  }
}

// The triage and the diagnosis of the failures.
void print_analysis(std::ostream& out, const RunReport& report) {
  const RunAnalysis& analysis = report.analysis;
  // The diagnosis and the replay line hang on the triage: with no triage entry, none of the three
  // is printed.
  if (!analysis.triage.empty()) {
    out << "Triage of the failures:\n";
    for (const TestTriage& entry : analysis.triage) {
      out << fmt::format("  Test {}: {}\n", entry.test, triage_text(entry));
    }
    out << "Diagnosis:\n";
    for (const diagnosis::TestDiagnosis& entry : analysis.diagnosis) {
      for (const std::string& line : diagnosis::diagnosis_lines(entry)) {
        out << fmt::format("  Test {}: {}\n", entry.test, line);
      }
    }
    if (analysis.confirmation) out << fmt::format("  Replay: {}\n", analysis.confirmation->line);
  }
}

// How long the run took, where, over how many attempts, and how the program ended.
void print_run_facts(std::ostream& out, const RunReport& report) {
  // An address without a connection means nobody answered there; no address at all means the
  // program never said where it listens.
  if (report.connected) {
    out << fmt::format("Run time {}, program at {}\n", format_duration(report.duration_seconds),
                       report.address);
  } else if (!report.address.empty()) {
    out << fmt::format("Run time {}, no program answered at {}\n",
                       format_duration(report.duration_seconds), report.address);
  } else {  // a spawned program that ended before it said where it listens
    out << fmt::format("Run time {}, no program answered (it never listened)\n",
                       format_duration(report.duration_seconds));
  }
  if (report.attempts.size() > 1) {
    out << fmt::format("Attempts: {}\n", report.attempts.size());
    // Stops before the last attempt, whose outcome is what the rest of the summary tells. With 3
    // attempts, the outcomes of 1 and 2 are listed.
    for (std::size_t i = 0; i + 1 < report.attempts.size(); ++i) {
      out << fmt::format("  attempt {}: {}\n", i + 1, report.attempts[i].outcome);
    }
  }
  if (report.program) {
    out << fmt::format("Program {} {}{}\n", report.program->command, report.program->status,
                       report.program->stopped_by_client ? " (stopped by the client)" : "");
  }
}

}  // namespace

void print_end_summary(std::ostream& out, const RunReport& report, bool colour) {
  const RunModel& model = report.model;
  print_tests(out, report, colour);
  print_analysis(out, report);
  // The subtests are repeated here per test, with each list cut to its first 2000 characters to
  // bound the line.
  for (const UnexpectedPasses& passes : report.classification.unexpected_passes) {
    out << fmt::format("Expected to fail but passed in test {}: subtests {}\n", passes.test,
                       subtest_list_text(passes.subtests).substr(0, 2000));
  }
  if (model.truncated()) {
    out << fmt::format("Truncated: {} were counted but not kept\n",
                       not_kept_text(model, "unexpected lines"));
  }
  print_run_facts(out, report);
  // No line end is added here, so the returned text has to bring its own.
  out << gpu_summary_line(report);
  // Kept and dropped lines are added up, so the number is that of all received, whatever the
  // model's limit.
  if (model.stray_lines().size() + model.stray_lines_dropped() > 0) {
    out << fmt::format("{} unexpected lines received\n",
                       model.stray_lines().size() + model.stray_lines_dropped());
  }
  if (report.baseline) {
    out << fmt::format("Compared with {}:\n", report.baseline_file);
    print_comparison(out, *report.baseline, report.listed_per_test, {"the baseline", "this run"});
  }
  // Steers only the colour; the words and the number come from the report as they are.
  const bool passed = report.exit_status == ExitStatus::Passed;
  out << fmt::format("Result: {} (exit status {})\n",
                     colour ? coloured(report.outcome, passed, true) : report.outcome,
                     to_int(report.exit_status));
  // Pushes the text out now, so that the result does not wait in the stream's buffer.
  out.flush();
}

}  // namespace tevclient

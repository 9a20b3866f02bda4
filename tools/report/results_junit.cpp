#include "tools/report/results_junit.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <sstream>
#include <unordered_set>

#include "tools/analysis/run_analysis.h"
#include "tools/analysis/triage.h"
#include "tools/decide/classification.h"
#include "tools/decide/test_verdict.h"
#include "tools/follow/program_gpu.h"
#include "tools/report/output_files.h"
#include "tools/report/results_writers.h"
#include "tools/run/line_parser.h"
#include "tools/run/printable_text.h"
#include "tools/run/progress.h"

namespace tevclient {
namespace {

constexpr const char* suite_name = "tevtest";

// Attribute and text values must be XML 1.0 characters: received text goes through
// printable_text.
void add_attribute(pugi::xml_node node, const char* name, std::string_view value) {
  node.append_attribute(name).set_value(printable_text(value).c_str());
}

// Lines of text, each made printable, kept apart by newlines.
std::string printable_lines(std::string_view text) {
  std::string lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines += printable_text(text.substr(0, end));
    lines += '\n';
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

void add_attribute(pugi::xml_node node, const char* name, long long value) {
  node.append_attribute(name).set_value(std::to_string(value).c_str());
}

void add_time(pugi::xml_node node, double seconds) {
  node.append_attribute("time").set_value(fmt::format("{:.3f}", seconds).c_str());
}

// Failure lines shown in a failure or error, and in each group of skipped checks; the
// results files named in the text hold every one.
constexpr std::size_t failures_shown = 20;
constexpr std::size_t skipped_lines_shown = 5;
constexpr std::size_t reasons_shown = 5;
// Program output lines that name why a program ended before it accepted a connection.
constexpr std::size_t last_words_lines = 3;

std::string failure_line_text(const Failure& failure) {
  return printable_text(
      format_line(FailureLine{failure.subtest, failure.file, failure.line, failure.message}));
}

// Where every failure is, for a text that shows only the first ones.
std::string all_failures_where(const RunReport& report) {
  const std::string files = every_failure_files(report.files_with_every_failure);
  return files.empty() ? "the client's " + every_failure_options("", " and ") + " files hold them all"
                       : "all of them are in " + files;
}

// The first failure lines as the program printed them, one per line, then how many more
// there are: those that count, or with `every` all of them.
std::string failure_text(const TestRecord& test, const Classification& classification, bool every,
                         const RunReport& report) {
  std::string text;
  std::size_t shown = 0;
  long long more = 0;
  for (const Failure& failure : test.failures) {
    const ClassifiedFailure* entry = classification.of(&failure);
    if (!every && entry && entry->outcome != Outcome::Fail) continue;
    if (shown == failures_shown) {
      ++more;
      continue;
    }
    ++shown;
    if (!text.empty()) text += '\n';
    text += failure_line_text(failure);
  }
  if (more > 0) {
    text += fmt::format("\n... and {} not shown; {}", counted(more, "more failure"),
                        all_failures_where(report));
  }
  if (test.failures_dropped > 0) {
    text += fmt::format("{}... and {} more failure lines, counted but not kept (truncated)",
                        text.empty() ? "" : "\n", test.failures_dropped);
  }
  return text;
}

// "incomplete: cut off after at least 33279 subtests (progress 7a00: 31232 of 61440 random
// iterations), 1 failure received"
std::string incomplete_message(const TestRecord& test) {
  std::string progress;
  if (test.last_progress) {
    progress = fmt::format(" (progress {:x}: {} of {} random iterations)", *test.last_progress,
                           *test.last_progress, random_phase_iterations);
  }
  return fmt::format("incomplete: cut off after at least {}{}, {} received",
                     counted(test.reached(), "subtest"), progress,
                     counted(test.failure_lines(), "failure"));
}

// The element that says what a testcase came to ("failure", "error", "skipped"), with its
// message and its type.
pugi::xml_node add_judgement(pugi::xml_node testcase, const TermWords& words,
                             const std::string& message) {
  pugi::xml_node node = testcase.append_child(std::string(words.junit).c_str());
  add_attribute(node, "message", message);
  if (!words.junit_type.empty()) add_attribute(node, "type", words.junit_type);
  return node;
}

struct Counts {
  long long tests = 0, failures = 0, errors = 0, skipped = 0;
};

void add_testcase_header(pugi::xml_node testcase, const std::string& name, double seconds) {
  add_attribute(testcase, "name", name);
  add_attribute(testcase, "classname", suite_name);
  add_time(testcase, seconds);
}

// The checks of one test that do not count against the run, of one kind (expected failures
// or flakes): one skipped testcase for all of them.
struct SkippedGroup {
  int test = 0;
  const TestRecord* record = nullptr;  // a number reported twice has a group per report
  Outcome kind = Outcome::ExpectedFail;
  std::vector<const ClassifiedFailure*> checks;
};

std::vector<SkippedGroup> skipped_groups(const RunModel& model,
                                         const Classification& classification) {
  std::vector<SkippedGroup> groups;
  const auto add = [&](const ClassifiedFailure& entry) {
    if (entry.outcome != Outcome::ExpectedFail && entry.outcome != Outcome::Flake) return;
    // A test cut off holds all of its failures in its error.
    if (entry.record && entry.record->verdict() == Verdict::Incomplete) return;
    for (SkippedGroup& group : groups) {
      if (group.record == entry.record && group.kind == entry.outcome) {
        group.checks.push_back(&entry);
        return;
      }
    }
    groups.push_back({entry.test, entry.record, entry.outcome, {&entry}});
  };
  for (const ClassifiedFailure& entry : classification.failures) add(entry);
  for (const ClassifiedFailure& entry : classification.earlier_flakes) add(entry);
  // In the order of the tests, expected failures before flakes.
  const auto position = [&model](const SkippedGroup& group) {
    return group.record ? group.record - model.tests().data() : 0;
  };
  std::stable_sort(groups.begin(), groups.end(), [&](const SkippedGroup& a, const SkippedGroup& b) {
    return std::pair(position(a), a.kind) < std::pair(position(b), b.kind);
  });
  return groups;
}

// "Test 1: 48060 expected failures", skipped, with the reasons and the first failure lines.
void add_skipped_group(pugi::xml_node suite, const SkippedGroup& group, const RunReport& report,
                       Counts& counts) {
  pugi::xml_node testcase = suite.append_child("testcase");
  const long long size = static_cast<long long>(group.checks.size());
  add_testcase_header(testcase,
                      fmt::format("Test {}: {}", group.test,
                                  counted_as(size, group.kind)),
                      0);
  std::vector<std::string_view> reasons;  // the first ones, in order
  std::unordered_set<std::string_view> distinct;
  std::string lines;
  for (std::size_t i = 0; i < group.checks.size(); ++i) {
    const ClassifiedFailure& check = *group.checks[i];
    if (distinct.insert(check.reason).second && reasons.size() < reasons_shown) {
      reasons.push_back(check.reason);
    }
    if (i < skipped_lines_shown) lines += (lines.empty() ? "" : "\n") + failure_line_text(*check.failure);
  }
  std::string message;
  for (const std::string_view reason : reasons) message += (message.empty() ? "" : "; ") + std::string(reason);
  const long long more_reasons = static_cast<long long>(distinct.size() - reasons.size());
  if (more_reasons > 0) message += fmt::format("; and {}", counted(more_reasons, "more reason"));
  if (group.checks.size() > skipped_lines_shown) {
    lines += fmt::format("\n... and {} more not shown; {}",
                         size - static_cast<long long>(skipped_lines_shown),
                         all_failures_where(report));
  }
  add_judgement(testcase, words_for(group.kind), message).text().set(lines.c_str());
  ++counts.tests;
  ++counts.skipped;
}

void add_testcase(pugi::xml_node suite, const TestRecord& test, const RunReport& report,
                  const Classification& classification, const RunAnalysis& analysis,
                  Counts& counts) {
  pugi::xml_node testcase = suite.append_child("testcase");
  add_testcase_header(testcase, fmt::format("Test {}", test.number),
                      test.closed ? test.closed_at - test.started_at : 0.0);
  ++counts.tests;
  const TestOutcomes* outcomes = classification.test(test);
  const long long unexpected = outcomes ? outcomes->unexpected : test.failure_lines();
  const long long passes = outcomes ? outcomes->unexpected_passes : 0;
  const CountedVerdict verdict = counted_verdict(test, outcomes);
  if (verdict == CountedVerdict::Incomplete) {
    pugi::xml_node error = add_judgement(testcase, words_for(verdict), incomplete_message(test));
    error.text().set(failure_text(test, classification, true, report).c_str());
    ++counts.errors;
  } else if (verdict == CountedVerdict::Failed) {
    std::string message;
    if (unexpected > 0) message = fmt::format("{} of {} subtests failed", unexpected, test.subtests);
    // Among known failures, the unexpected ones are named.
    if (unexpected > 0 && outcomes && (outcomes->expected > 0 || outcomes->flakes > 0)) {
      const SubtestRanges subtests = unexpected_subtests(classification, test);
      if (!subtests.empty()) message += " unexpectedly: " + subtests_text(subtests);
    }
    const diagnosis::TestDiagnosis* diagnosed = analysis.diagnosis_of(test);
    if (const std::string headline = diagnosed ? diagnosis_headline(*diagnosed) : "";
        unexpected > 0 && !headline.empty()) {
      message += "; " + headline;
      // What replaying the recorded run said of the mistakes named.
      if (analysis.confirmation) message += "; Replay: " + analysis.confirmation->line;
    }
    if (passes > 0) {
      message += fmt::format("{}{} expected to fail passed", message.empty() ? "" : "; ",
                             counted(passes, "subtest"));
    }
    pugi::xml_node failure = add_judgement(testcase, words_for(verdict), message);
    std::string text;
    if (const TestTriage* triage = analysis.triage_of(test); triage && unexpected > 0) {
      text = "Triage: " + triage_text(*triage) + "\n";
    }
    text += failure_text(test, classification, false, report);
    for (const UnexpectedPasses& entry : classification.unexpected_passes) {
      if (entry.record != &test) continue;
      text += fmt::format("{}Expected to fail but passed: subtests {}",
                          text.empty() || text.back() == '\n' ? "" : "\n",
                          subtest_list_text(entry.subtests).substr(0, 2000));
    }
    failure.text().set(text.c_str());
    ++counts.failures;
  }
}

// The tests beyond the limit, counted but not kept: one testcase for all of them, failed when
// any of them failed.
void add_unkept_testcase(pugi::xml_node suite, const RunModel& model, Counts& counts) {
  const UnkeptTests& unkept = model.unkept_tests();
  if (unkept.count() == 0) return;
  pugi::xml_node testcase = suite.append_child("testcase");
  add_testcase_header(testcase,
                      fmt::format("{} beyond the limit of {}",
                                  counted(unkept.count(), "test"), model.test_limit()),
                      0);
  ++counts.tests;
  if (unkept.failure_total() == 0) return;
  add_judgement(testcase, words_for(ExitStatus::ChecksFailed),
                unkept_tests_text(unkept) + " (counted, not kept: unexpected)");
  ++counts.failures;
}

// The outcome, and for a program that ended before it accepted a connection its last words
// ("...: unknown fault in \"nonsense\"").
std::string run_error_message(const RunReport& report) {
  // A program that failed, before accepting or during the run (a GPU that stopped), says why
  // in its last lines.
  if (!report.program || !report.program->failed || report.program->output.empty()) {
    return report.outcome;
  }
  const auto& output = report.program->output;
  const std::size_t first = output.size() > last_words_lines ? output.size() - last_words_lines : 0;
  std::string words;
  for (std::size_t i = first; i < output.size(); ++i) {
    words += (words.empty() ? "" : " / ") + output[i];
  }
  return report.outcome + "; it said: " + words;
}

void add_properties(pugi::xml_node suite, const RunReport& report) {
  pugi::xml_node properties = suite.append_child("properties");
  const auto add_property = [&](const char* name, std::string_view value) {
    pugi::xml_node property = properties.append_child("property");
    add_attribute(property, "name", name);
    add_attribute(property, "value", value);
  };
  add_property("address", report.address);
  add_property("outcome", report.outcome);
  add_property("exit_status", std::to_string(to_int(report.exit_status)));
  if (report.program)
    add_property("program", report.program->command + " " + report.program->status);
  if (const auto gpu = program_gpu(report)) add_property("gpu", gpu_text(*gpu));
  if (!report.expectations_file.empty()) add_property("expectations", report.expectations_file);
  if (!report.baseline_file.empty()) add_property("baseline", report.baseline_file);
  if (report.attempts.size() > 1) add_property("attempts", std::to_string(report.attempts.size()));
  if (report.model.truncated()) {
    add_property("truncated",
                 not_kept_text(report.model, "stray lines") + " were counted but not kept");
  }
}

// The testcases of the run as a whole, so that a run that went wrong never reads as green.
void add_run_testcases(pugi::xml_node suite, const RunReport& report, Counts& counts) {
  // A run that did not end properly, with every test it began closed, gets a testcase of its
  // own.
  const bool run_error = report.exit_status != ExitStatus::Passed &&
                         report.exit_status != ExitStatus::ChecksFailed && counts.errors == 0;
  if (run_error) {
    pugi::xml_node testcase = suite.append_child("testcase");
    add_testcase_header(testcase, "Run", report.duration_seconds);
    add_judgement(testcase, words_for(report.exit_status, report.interrupted),
                  run_error_message(report));
    ++counts.tests;
    ++counts.errors;
  }
  // Failures that are not attached to a test (beyond the kept tests) get a testcase too.
  if (report.exit_status == ExitStatus::ChecksFailed && counts.failures == 0) {
    pugi::xml_node testcase = suite.append_child("testcase");
    add_testcase_header(testcase, "Checks", report.duration_seconds);
    add_judgement(testcase, words_for(ExitStatus::ChecksFailed), report.outcome);
    ++counts.tests;
    ++counts.failures;
  }
}

// What the client printed and what the spawned program did.
void add_outputs(pugi::xml_node suite, const RunReport& report) {
  // Without the client's log (a report made elsewhere), the lines that were no report text.
  std::string out = report.log;
  if (out.empty()) {
    for (const StrayLine& line : report.model.stray_lines()) {
      if (!out.empty()) out += '\n';
      out += line.text;
    }
  }
  if (!out.empty()) suite.append_child("system-out").text().set(printable_lines(out).c_str());
  if (report.program && !report.program->output.empty()) {
    std::string err;
    for (const std::string& line : report.program->output) err += line + '\n';
    suite.append_child("system-err").text().set(printable_lines(err).c_str());
  }
}

}  // namespace

void results_to_junit(const RunReport& report, pugi::xml_document& document) {
  const RunModel& model = report.model;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node suites = document.append_child("testsuites");
  pugi::xml_node suite = suites.append_child("testsuite");
  add_properties(suite, report);

  Counts counts;
  for (const TestRecord& test : model.tests()) {
    add_testcase(suite, test, report, report.classification, report.analysis, counts);
  }
  for (const SkippedGroup& group : skipped_groups(model, report.classification)) {
    add_skipped_group(suite, group, report, counts);
  }
  add_unkept_testcase(suite, model, counts);
  add_run_testcases(suite, report, counts);

  for (pugi::xml_node node : {suites, suite}) {
    add_attribute(node, "name", suite_name);
    add_attribute(node, "tests", counts.tests);
    add_attribute(node, "failures", counts.failures);
    add_attribute(node, "errors", counts.errors);
    add_attribute(node, "skipped", counts.skipped);
    add_time(node, report.duration_seconds);
  }
  add_attribute(suite, "timestamp", iso8601_utc(report.started));
  add_attribute(suite, "hostname", report.address);
  add_outputs(suite, report);
}

bool write_junit_results(const std::string& path, const RunReport& report, std::string& error) {
  pugi::xml_document document;
  results_to_junit(report, document);
  std::ostringstream text;
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return write_file_whole(path, text.str(), error);
}

}  // namespace tevclient

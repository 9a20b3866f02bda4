/*
 * Turns a finished run report into a JUnit XML document and writes it to a file. results_to_junit
 * builds the tree in order: run facts as properties, a testcase per kept test, skipped testcases
 * for failures that do not count, then a stand-alone testcase if the run went wrong but nothing so
 * far shows it. One Counts object travels through the helpers that append testcases, so the totals
 * can only be written as attributes after the last testcase. write_junit_results serialises the
 * tree in memory and passes the text to write_file_whole.
 */
#include "tools/results_junit.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <sstream>

#include "tools/classification.h"
#include "tools/line_parser.h"
#include "tools/output_files.h"
#include "tools/printable_text.h"
#include "tools/program_gpu.h"
#include "tools/progress.h"

namespace tevclient {
namespace {

// Serves as the classname of the testcases and as the name of both the testsuites and the
// testsuite element.
constexpr const char* suite_name = "tevtest";

// Attribute and text values must be XML 1.0 characters: received text goes through
// printable_text.
void add_attribute(pugi::xml_node node, const char* name, std::string_view value) {
  // pugixml copies the value into the document, so the temporary string may end with this
  // statement.
  node.append_attribute(name).set_value(printable_text(value).c_str());
}

void add_attribute(pugi::xml_node node, const char* name, long long value) {
  node.append_attribute(name).set_value(std::to_string(value).c_str());
}

// Seconds with three decimals, so 1.5 is written as "1.500".
void add_time(pugi::xml_node node, double seconds) {
  node.append_attribute("time").set_value(fmt::format("{:.3f}", seconds).c_str());
}

// Rebuilds the line from its stored fields with format_line, then makes it printable, since the
// file name and message are received text.
std::string failure_line_text(const Failure& failure) {
  return printable_text(
      format_line(FailureLine{failure.subtest, failure.file, failure.line, failure.message}));
}

// The failure lines of a test as the program printed them, one per line: those that count,
// or with `every` all of them.
std::string failure_text(const TestRecord& test, const Classification& classification, bool every) {
  std::string text;
  for (const Failure& failure : test.failures) {
    const ClassifiedFailure* entry = classification.of(&failure);
    // A failure without a classification entry counts as a real one, so it is listed rather than
    // silently left out.
    if (!every && entry && entry->outcome != Outcome::Fail) continue;
    if (!text.empty()) text += '\n';
    text += failure_line_text(failure);
  }
  if (test.failures_dropped > 0) {
    // Dropped failures have no record to classify, so their number is given whatever `every` says.
    // The line feed is added only when a kept line stands before it.
    text += fmt::format("{}... and {} more failure lines, counted but not kept (truncated)",
                        text.empty() ? "" : "\n", test.failures_dropped);
  }
  return text;
}

// "incomplete: cut off after at least 33279 subtests (progress 7a00: 31232 of 61440 random
// iterations), 1 failure received"
std::string incomplete_message(const TestRecord& test) {
  std::string progress;
  // The value appears twice, first in hexadecimal as the program's progress lines write it, then
  // in decimal: 7a00 is 31232. Without any progress line the whole parenthesis is left out.
  if (test.last_progress) {
    progress = fmt::format(" (progress {:x}: {} of {} random iterations)", *test.last_progress,
                           *test.last_progress, random_phase_iterations);
  }
  return fmt::format("incomplete: cut off after at least {}{}, {} received",
                     counted(test.reached(), "subtest"), progress,
                     counted(test.failure_lines(), "failure"));
}

// Running totals of the testcases appended so far. Each testcase adds one to `tests` and at most
// one to the other three, so whoever appends a testcase must update them to keep the totals in
// step with the elements.
struct Counts {
  long long tests = 0, failures = 0, errors = 0, skipped = 0;
};

void add_testcase_header(pugi::xml_node testcase, const std::string& name, double seconds) {
  add_attribute(testcase, "name", name);
  add_attribute(testcase, "classname", suite_name);
  add_time(testcase, seconds);
}

// A check that does not count against the run: skipped, with the reason.
void add_skipped_check(pugi::xml_node suite, int test, const Failure& failure,
                       const std::string& reason, Counts& counts) {
  pugi::xml_node testcase = suite.append_child("testcase");
  // The name carries both numbers, such as "Test 3 subtest 17", to tell the skipped checks of one
  // test apart. No duration is known for a single check, so the time is 0.
  add_testcase_header(testcase, fmt::format("Test {} subtest {}", test, failure.subtest), 0);
  pugi::xml_node skipped = testcase.append_child("skipped");
  add_attribute(skipped, "message", reason);
  skipped.text().set(failure_line_text(failure).c_str());
  ++counts.tests;
  ++counts.skipped;
}

// Appends the testcase of one test: an error child if it is incomplete, a failure child if
// something unexpected happened, otherwise no child, which JUnit readers take as a pass. For a
// test that is not incomplete, the failures that do not count follow as skipped testcases of their
// own.
void add_testcase(pugi::xml_node suite, const TestRecord& test,
                  const Classification& classification, Counts& counts) {
  pugi::xml_node testcase = suite.append_child("testcase");
  // A test that never closed has no end time to subtract from, so its time is 0.
  add_testcase_header(testcase, fmt::format("Test {}", test.number),
                      test.closed ? test.closed_at - test.started_at : 0.0);
  ++counts.tests;
  const TestOutcomes* outcomes = classification.test(test.number);
  // Without outcomes for this test, all its failure lines count as unexpected. This matches
  // failure_text, which also lists failures that have no entry.
  const long long unexpected = outcomes ? outcomes->unexpected : test.failure_lines();
  const long long passes = outcomes ? outcomes->unexpected_passes : 0;
  if (test.verdict() == Verdict::Incomplete) {
    pugi::xml_node error = testcase.append_child("error");
    add_attribute(error, "message", incomplete_message(test));
    add_attribute(error, "type", "incomplete");
    // All failure lines go in here, even those that do not count, because the return further down
    // keeps an incomplete test from getting skipped testcases.
    error.text().set(failure_text(test, classification, true).c_str());
    ++counts.errors;
  } else if (unexpected > 0 || passes > 0) {
    pugi::xml_node failure = testcase.append_child("failure");
    std::string message;
    // Either part may stand alone. With 2 unexpected failures in 100 subtests and 1 unexpected
    // pass, the message reads "2 of 100 subtests failed; 1 subtest expected to fail passed".
    if (unexpected > 0) message = fmt::format("{} of {} subtests failed", unexpected, test.subtests);
    if (passes > 0) {
      message += fmt::format("{}{} expected to fail passed", message.empty() ? "" : "; ",
                             counted(passes, "subtest"));
    }
    add_attribute(failure, "message", message);
    add_attribute(failure, "type", "failed checks");
    std::string text = failure_text(test, classification, false);
    // A subtest that passed has no failure line, so unexpected passes are added as text of their
    // own. The list covers the whole run and is filtered by test number.
    for (const UnexpectedPasses& entry : classification.unexpected_passes) {
      if (entry.test != test.number) continue;
      text += fmt::format("{}Expected to fail but passed: subtests {}", text.empty() ? "" : "\n",
                          subtest_list_text(entry.subtests));
    }
    failure.text().set(text.c_str());
    ++counts.failures;
  }
  if (test.verdict() == Verdict::Incomplete) return;
  for (const Failure& failure : test.failures) {
    const ClassifiedFailure* entry = classification.of(&failure);
    // The same condition by which failure_text leaves a line out, so each kept failure shows up
    // once: in the failure text or as a skipped testcase. Change both together.
    if (entry && entry->outcome != Outcome::Fail) {
      add_skipped_check(suite, test.number, failure, entry->reason, counts);
    }
  }
}

}  // namespace

void results_to_junit(const RunReport& report, pugi::xml_document& document) {
  const RunModel& model = report.model;
  // classification_of may fill this object and return a reference to it, so it has to outlive
  // every use of `classification` below.
  Classification storage;
  const Classification& classification = classification_of(report, storage);

  // The declaration has to be the first node of the document, and its encoding has to agree with
  // the one write_junit_results saves with.
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node suites = document.append_child("testsuites");
  pugi::xml_node suite = suites.append_child("testsuite");

  pugi::xml_node properties = suite.append_child("properties");
  // Appends to the one properties element, which is created before any testcase and therefore
  // precedes them in the file. Facts that do not apply to this run get no property at all.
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
  if (model.truncated()) {
    add_property("truncated", fmt::format("{} failure lines and {} stray lines were counted but "
                                          "not kept",
                                          model.failures_dropped(), model.stray_lines_dropped()));
  }

  Counts counts;
  for (const TestRecord& test : model.tests()) add_testcase(suite, test, classification, counts);
  // These failures are listed apart from the tests of the model, so the loop above does not reach
  // them. They add to the skipped count only and cannot turn the report red.
  for (const ClassifiedFailure& entry : classification.earlier_flakes) {
    add_skipped_check(suite, entry.test, *entry.failure, entry.reason, counts);
  }
  // A run that did not end properly, with every test it began closed, gets a testcase of its
  // own, so that the report does not look green.
  const bool run_error = report.exit_status != ExitStatus::Passed &&
                         report.exit_status != ExitStatus::ChecksFailed && counts.errors == 0;
  // For example, an inactivity timeout between two tests leaves no test with an error, so "Run" is
  // added. If the timeout cut a test off, that test's error already shows it and nothing is added.
  if (run_error) {
    pugi::xml_node testcase = suite.append_child("testcase");
    add_testcase_header(testcase, "Run", report.duration_seconds);
    pugi::xml_node error = testcase.append_child("error");
    add_attribute(error, "message", report.outcome);
    add_attribute(error, "type", exit_status_name(report.exit_status));
    ++counts.tests;
    ++counts.errors;
  }
  // A failed run must not read as green: failures that are not attached to a test (beyond
  // the kept tests) get a testcase too.
  if (report.exit_status == ExitStatus::ChecksFailed && counts.failures == 0) {
    pugi::xml_node testcase = suite.append_child("testcase");
    add_testcase_header(testcase, "Checks", report.duration_seconds);
    pugi::xml_node failure = testcase.append_child("failure");
    add_attribute(failure, "message", report.outcome);
    add_attribute(failure, "type", "failed checks");
    ++counts.tests;
    ++counts.failures;
  }

  // With a single suite, both elements carry the same totals. pugi::xml_node is a light handle, so
  // the copies in this list still change the document. Attributes may be added after the children,
  // as they are placed in the start tag when the document is saved.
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
  if (!model.stray_lines().empty()) {
    std::string stray;
    // Stray lines belong to no testcase, so they are joined in the order kept and attached to the
    // suite as its output.
    for (const StrayLine& line : model.stray_lines()) {
      if (!stray.empty()) stray += '\n';
      stray += printable_text(line.text);
    }
    suite.append_child("system-out").text().set(stray.c_str());
  }
}

bool write_junit_results(const std::string& path, const RunReport& report, std::string& error) {
  pugi::xml_document document;
  results_to_junit(report, document);
  std::ostringstream text;
  // Saving to a string first means that write_file_whole receives the complete text in one call,
  // and its result and `error` become those of this function.
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return write_file_whole(path, text.str(), error);
}

}  // namespace tevclient

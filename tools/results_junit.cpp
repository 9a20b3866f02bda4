#include "tools/results_junit.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include "tools/line_parser.h"
#include "tools/printable_text.h"

namespace tevclient {
namespace {

constexpr const char* suite_name = "tevtest";

// Attribute and text values must be XML 1.0 characters: received text goes through
// printable_text.
void add_attribute(pugi::xml_node node, const char* name, std::string_view value) {
  node.append_attribute(name).set_value(printable_text(value).c_str());
}

void add_attribute(pugi::xml_node node, const char* name, long long value) {
  node.append_attribute(name).set_value(std::to_string(value).c_str());
}

void add_time(pugi::xml_node node, double seconds) {
  node.append_attribute("time").set_value(fmt::format("{:.3f}", seconds).c_str());
}

// The failure lines of a test as the program printed them, one per line.
std::string failure_text(const TestRecord& test) {
  std::string text;
  for (const Failure& failure : test.failures) {
    if (!text.empty()) text += '\n';
    text += printable_text(
        format_line(FailureLine{failure.subtest, failure.file, failure.line, failure.message}));
  }
  return text;
}

void add_testcase(pugi::xml_node suite, const TestRecord& test) {
  pugi::xml_node testcase = suite.append_child("testcase");
  add_attribute(testcase, "name", fmt::format("Test {}", test.number));
  add_attribute(testcase, "classname", suite_name);
  add_time(testcase, test.closed ? test.closed_at - test.started_at : 0.0);
  const std::size_t failures = test.failures.size();
  switch (test.verdict()) {
    case Verdict::Passed:
      break;
    case Verdict::Failed: {
      pugi::xml_node failure = testcase.append_child("failure");
      const long long count = std::max(test.reported_failures, static_cast<long long>(failures));
      add_attribute(failure, "message",
                    fmt::format("{} of {} subtests failed", count, test.subtests));
      add_attribute(failure, "type", "failed checks");
      failure.text().set(failure_text(test).c_str());
      break;
    }
    case Verdict::Incomplete: {
      pugi::xml_node error = testcase.append_child("error");
      add_attribute(error, "message",
                    fmt::format("incomplete: the stream ended before the test closed ({} failures "
                                "received)",
                                failures));
      add_attribute(error, "type", "incomplete");
      error.text().set(failure_text(test).c_str());
      break;
    }
  }
}

}  // namespace

void results_to_junit(const RunReport& report, pugi::xml_document& document) {
  const RunModel& model = report.model;
  long long failed = 0;
  long long errors = 0;
  for (const TestRecord& test : model.tests()) {
    failed += test.verdict() == Verdict::Failed;
    errors += test.verdict() == Verdict::Incomplete;
  }
  // A run that did not end properly, with every test it began closed, gets a testcase of its
  // own, so that the report does not look green.
  const bool run_error = report.exit_status != ExitStatus::Passed &&
                         report.exit_status != ExitStatus::ChecksFailed && errors == 0;
  const long long testcases = static_cast<long long>(model.tests().size()) + run_error;
  errors += run_error;

  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node suites = document.append_child("testsuites");
  add_attribute(suites, "name", suite_name);
  add_attribute(suites, "tests", testcases);
  add_attribute(suites, "failures", failed);
  add_attribute(suites, "errors", errors);
  add_time(suites, report.duration_seconds);

  pugi::xml_node suite = suites.append_child("testsuite");
  add_attribute(suite, "name", suite_name);
  add_attribute(suite, "tests", testcases);
  add_attribute(suite, "failures", failed);
  add_attribute(suite, "errors", errors);
  add_attribute(suite, "skipped", 0);
  add_time(suite, report.duration_seconds);
  add_attribute(suite, "timestamp", iso8601_utc(report.started, false));
  add_attribute(suite, "hostname", report.address);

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

  for (const TestRecord& test : model.tests()) add_testcase(suite, test);
  if (run_error) {
    pugi::xml_node testcase = suite.append_child("testcase");
    add_attribute(testcase, "name", "Run");
    add_attribute(testcase, "classname", suite_name);
    add_time(testcase, report.duration_seconds);
    pugi::xml_node error = testcase.append_child("error");
    add_attribute(error, "message", report.outcome);
    add_attribute(error, "type", exit_status_name(report.exit_status));
  }
  if (!model.stray_lines().empty()) {
    std::string stray;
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
  if (!document.save_file(path.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
    error = fmt::format("cannot write {}", path);
    return false;
  }
  return true;
}

}  // namespace tevclient

/*
 * Writes the comparison as a JUnit XML report. The document is built in memory with pugixml: a
 * single suite holds properties that name the runs, then, step by step, a testcase for each test
 * that either run of the step reported. A testcase fails only when its test regressed; other
 * differences go to its system-out, so a failure that was there before does not fail it. The
 * totals grow while the steps are added and are set on the suite elements afterwards, before the
 * text is saved to the file.
 */
#include <fmt/format.h>
#include <pugixml.hpp>

#include <sstream>
#include <unordered_map>

#include "tools/compare/compare_files.h"
#include "tools/report/comparison_text.h"
#include "tools/report/output_files.h"
#include "tools/run/line_parser.h"
#include "tools/run/printable_text.h"
#include "tools/run/progress.h"

namespace tevclient {
namespace {

constexpr const char* comparison_suite_name = "tevtest compare";
constexpr std::size_t comparison_lines_shown = 20;

// Appends without looking for an attribute of the same name, so it must be called once per name
// and node: a second call would write the attribute twice, which is not well-formed XML.
void set_attribute(pugi::xml_node node, const char* name, std::string_view value) {
  node.append_attribute(name).set_value(printable_text(value).c_str());
}

// The list's entries of `test`: their subtests, then the first failure lines as the program
// printed them and how many more there are.
std::string entries_text(const TestEntries& entries) {
  std::string text = "subtests " + subtest_list_text(entries.subtests);
  // With 23 entries this prints 20 lines and then "... and 3 more"; with exactly 20 there is no
  // closing line.
  for (std::size_t i = 0; i < entries.entries.size() && i < comparison_lines_shown; ++i) {
    const Failure& failure = entries.entries[i]->failure;
    text += '\n' + printable_text(format_line(
                       FailureLine{failure.subtest, failure.file, failure.line, failure.message}));
  }
  if (entries.entries.size() > comparison_lines_shown) {
    text += fmt::format("\n... and {} more", entries.entries.size() - comparison_lines_shown);
  }
  return text;
}

// A step's lists by test, each made once.
struct StepLists {
  // The map points at the changes inside `lists`, so the comparison must outlive this object and
  // stay unchanged meanwhile. Unlike the JSON output, the checks not reached are kept in one list
  // for both directions.
  explicit StepLists(const BaselineComparison& lists)
      : regressed(lists.new_failures), fixed(lists.fixed), still(lists.still_failing),
        unreached(lists.not_reached) {
    for (const DiagnosisChange& change : lists.diagnosis_changes) changes.emplace(change.test, &change);
  }
  EntriesByTest regressed, fixed, still, unreached;
  std::unordered_map<int, const DiagnosisChange*> changes;
};

// What else changed in the test, for its system-out.
std::string other_changes(const StepLists& lists, int test) {
  std::string text;
  // Only the first entry spells out std::pair: it fixes the element type, and the bare braces of
  // the others are converted to it.
  for (const auto& [title, list] : {std::pair{"fixed", &lists.fixed},
                                    {"still failing", &lists.still},
                                    {"not reached in one of the two runs", &lists.unreached}}) {
    if (const TestEntries* entries = list->of(test)) {
      text += fmt::format("{}: {}\n", title, counted(entries->entries.size(), "check"));
      text += entries_text(*entries) + "\n";
    }
  }
  if (const auto found = lists.changes.find(test); found != lists.changes.end()) {
    text += "diagnosis changed:\n";
    for (const std::string& line : found->second->before) text += "  before: " + printable_text(line) + "\n";
    for (const std::string& line : found->second->after) text += "  after: " + printable_text(line) + "\n";
  }
  return text;
}

// The two totals run on over the steps, so they count testcases and not distinct tests: three runs
// of the same 10 tests make two steps and 20 testcases.
void add_step(pugi::xml_node suite, const RunsComparison& comparison, std::size_t step,
              long long& tests, long long& failures) {
  const StepLists lists(comparison.steps[step]);
  for (const int test : step_tests(comparison, step)) {
    pugi::xml_node testcase = suite.append_child("testcase");
    // The step counts from 0 and the runs from 1, so test 7 in step 0 is named "Test 7: run 2
    // against run 1".
    set_attribute(testcase, "name",
                  fmt::format("Test {}: run {} against run {}", test, step + 2, step + 1));
    set_attribute(testcase, "classname", comparison_suite_name);
    set_attribute(testcase, "time", "0");
    ++tests;
    if (const TestEntries* entries = lists.regressed.of(test)) {
      // One per testcase, however many checks regressed in it: 5 regressed checks of one test add
      // 1 here, while the outcome property speaks of 5 regressions.
      ++failures;
      pugi::xml_node failure = testcase.append_child("failure");
      // run_name takes positions from 0 and adds the one itself, so the later run is step + 1 here
      // but step + 2 in the testcase name.
      set_attribute(failure, "message",
                    fmt::format("{} in {} (they passed in {})",
                                counted(entries->entries.size(), "regression"),
                                run_name(comparison, step + 1), run_name(comparison, step)));
      set_attribute(failure, "type", "regression");
      failure.append_child(pugi::node_pcdata).set_value(entries_text(*entries).c_str());
    }
    // A test with nothing to tell gets no system-out element at all.
    if (const std::string other = other_changes(lists, test); !other.empty()) {
      testcase.append_child("system-out").append_child(pugi::node_pcdata).set_value(other.c_str());
    }
  }
}

}  // namespace

bool write_compare_junit(const std::string& path, const RunsComparison& comparison,
                         std::string& error) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node suites = document.append_child("testsuites");
  pugi::xml_node suite = suites.append_child("testsuite");
  set_attribute(suite, "name", comparison_suite_name);
  pugi::xml_node properties = suite.append_child("properties");
  for (std::size_t run = 0; run < comparison.runs.size(); ++run) {
    pugi::xml_node property = properties.append_child("property");
    set_attribute(property, "name", fmt::format("run {}", run + 1));
    set_attribute(property, "value", comparison.runs[run].path);
  }
  pugi::xml_node outcome = properties.append_child("property");
  set_attribute(outcome, "name", "outcome");
  set_attribute(outcome, "value", comparison.outcome());
  long long tests = 0, failures = 0;
  for (std::size_t step = 0; step < comparison.steps.size(); ++step) {
    add_step(suite, comparison, step, tests, failures);
  }
  // The totals are known only now that the steps are in. Both elements get the same figures
  // because there is just one suite; a pugi::xml_node is a handle, so the copies in this loop
  // still change the document.
  for (pugi::xml_node node : {suites, suite}) {
    set_attribute(node, "tests", std::to_string(tests));
    set_attribute(node, "failures", std::to_string(failures));
    set_attribute(node, "errors", "0");
  }
  set_attribute(suite, "skipped", "0");
  std::ostringstream text;
  // The encoding must agree with the one named in the declaration above.
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return write_file_whole(path, text.str(), error);
}

}  // namespace tevclient

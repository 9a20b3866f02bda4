/*
 * Builds the comparison with a baseline as one HTML string: a table with a row per list and test,
 * then the changed diagnoses as bullet lists. comparison_section splits the checks that were not
 * reached by run and hands each list to list_rows, which groups it with by_test.
 */
#include "tools/report/html_comparison.h"

#include <fmt/format.h>

#include "tools/report/comparison_text.h"
#include "tools/report/html_text.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

// `name` and `list_class` go into the markup unescaped, so they must be plain literals, as the
// callers here pass.
std::string list_rows(const char* name, const char* list_class,
                      const std::vector<KeyedFailure>& list) {
  std::string html;
  for (const TestEntries& test : by_test(list)) {
    html += fmt::format(
        "<tr class=\"{}\"><td>{}</td><td>Test {}</td><td class=\"number\">{}</td>"
        "<td class=\"subtests\">{}</td></tr>",
        list_class, name, test.test, test.entries.size(), subtest_list_text(test.subtests));
  }
  // An empty list still gets a row saying "none", so that it reads as checked and not as left out.
  if (html.empty()) {
    html = fmt::format("<tr class=\"{}\"><td>{}</td><td>none</td><td class=\"number\">0</td><td></td></tr>",
                       list_class, name);
  }
  return html;
}

}  // namespace

std::string comparison_section(const BaselineComparison& comparison,
                               const std::string& baseline_file) {
  std::vector<KeyedFailure> unreached_now, unreached_before;
  // The flag names the run an entry comes from, so the other run is the one that did not reach it.
  for (const KeyedFailure& entry : comparison.not_reached) {
    (entry.of_later_run ? unreached_before : unreached_now).push_back(entry);
  }
  std::string html = fmt::format(
      "<h2>Compared with the baseline</h2>\n<p class=\"note\">{}</p>\n<table id=\"comparison\">"
      "<thead><tr><th>List</th><th>Test</th><th>Checks</th><th>Subtests</th></tr></thead><tbody>",
      html_escape(printable_text(baseline_file, 300)));
  html += list_rows("regressed", "regressed", comparison.new_failures);
  html += list_rows("fixed", "fixed", comparison.fixed);
  html += list_rows("still failing", "still-failing", comparison.still_failing);
  // Unlike the three lists above, these appear only when they have entries.
  if (!unreached_now.empty()) {
    html += list_rows("not reached in this run", "not-reached", unreached_now);
  }
  if (!unreached_before.empty()) {
    html += list_rows("not reached in the baseline", "not-reached", unreached_before);
  }
  html += "</tbody></table>\n";
  for (const DiagnosisChange& change : comparison.diagnosis_changes) {
    html += fmt::format("<p>The diagnosis of test {} changed:</p><ul class=\"diagnosis-change\">",
                        change.test);
    // Pointers spare a copy of the lines; a run without any is shown as "none". Escaping comes
    // last, so that printable_text never sees the entities.
    for (const auto& [when, lines] : {std::pair{"baseline", &change.before}, {"this run", &change.after}}) {
      if (lines->empty()) html += fmt::format("<li>{}: none</li>", when);
      for (const std::string& line : *lines) {
        html += fmt::format("<li>{}: {}</li>", when, html_escape(printable_text(line)));
      }
    }
    html += "</ul>\n";
  }
  return html;
}

}  // namespace tevclient

/*
 * Builds the results page of a run as one HTML document with its style, script and data inside.
 * write_page calls one function for each section and hands the returned text to a sink, which
 * either collects it in a string (results_page) or writes it to a file (write_html_results). The
 * sections only read the report, so its classification and analysis must be filled in before. A
 * section with nothing to show mostly returns an empty string and so leaves no heading behind.
 */
#include "tools/report/results_html.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

#include "tools/analysis/diagnosis/diagnosis.h"
#include "tools/analysis/run_analysis.h"
#include "tools/analysis/triage.h"
#include "tools/decide/classification.h"
#include "tools/decide/test_verdict.h"
#include "tools/follow/program_gpu.h"
#include "tools/report/client_version.h"
#include "tools/report/html_assets.h"
#include "tools/report/html_comparison.h"
#include "tools/report/html_failures.h"
#include "tools/report/html_plots.h"
#include "tools/report/html_text.h"
#include "tools/report/output_files.h"
#include "tools/run/message_fields.h"
#include "tools/run/progress.h"
#include "tools/run/run_position.h"

namespace tevclient {
namespace {

// Escapes its text, so callers pass it raw; markup passed here would show up as text.
std::string cell(const std::string& text, bool number = false) {
  return fmt::format("<td{}>{}</td>", number ? " class=\"number\"" : "", html_escape(text));
}

std::string number_cell(long long value) { return cell(std::to_string(value), true); }

std::string verdict_section(const RunReport& report) {
  // The box's colour: passed, failed, or incomplete (it did not get as far as a verdict).
  const TermWords& words = words_for(report.exit_status, report.interrupted);
  // The two strings from words_for go in unescaped and so must be free of markup; the outcome is
  // escaped.
  return fmt::format(
      "<div id=\"verdict\" class=\"{}\"><strong id=\"verdict-word\">{}</strong>"
      "<span id=\"outcome\">{}</span> <span class=\"note\">(exit status "
      "<span id=\"exit-status\">{}</span>)</span></div>\n",
      words.page_class, words.page, html_escape(report.outcome), to_int(report.exit_status));
}

std::string facts_section(const RunReport& report) {
  std::string facts = "<dl class=\"facts\">";
  // Escapes both the name and the value, so the calls below pass raw text.
  const auto fact = [&](const std::string& name, const std::string& value) {
    facts += fmt::format("<dt>{}</dt><dd>{}</dd>", html_escape(name), html_escape(value));
  };
  // An empty address means that the program never listened; an address without a connection means
  // that it was known but nothing answered there.
  if (!report.address.empty())
    fact("Program at", report.address + (report.connected ? "" : " (no program answered)"));
  else
    fact("Program at", "none (it never listened)");
  fact("Started", iso8601_utc(report.started));
  fact("Run time", format_duration(report.duration_seconds));
  if (report.program) fact("Program", report.program->command + " " + report.program->status);
  if (const auto gpu = program_gpu(report)) fact("GPU", gpu_text(*gpu));
  if (report.attempts.size() > 1) fact("Attempts", std::to_string(report.attempts.size()));
  if (!report.expectations_file.empty()) {
    fact("Expectations", fmt::format("{} ({} entries)", report.expectations_file,
                                     report.expectation_entries));
  }
  if (!report.baseline_file.empty()) fact("Baseline", report.baseline_file);
  if (report.model.truncated()) {
    fact("Truncated", not_kept_text(report.model, "stray lines") + " counted but not kept");
  }
  fact("Client", std::string("tevtest-client ") + std::string(client_version));
  return facts + "</dl>\n";
}

std::string tests_section(const RunReport& report, const Classification& classification) {
  std::string html =
      "<h2>Tests</h2>\n<table id=\"tests\"><thead><tr><th>Test</th><th>Verdict</th>"
      "<th class=\"number\">Subtests</th><th class=\"number\">Failures</th>"
      "<th class=\"number\">Unexpected</th><th class=\"number\">Expected</th>"
      "<th class=\"number\">Flakes</th><th class=\"number\">Unexpected passes</th>"
      "<th>Time</th></tr></thead><tbody>\n";
  for (const TestRecord& test : report.model.tests()) {
    // May be null, in which case the counts taken from it below are shown as 0.
    const TestOutcomes* outcomes = classification.test(test);
    // Only a closed test has a verdict to show. An open one gets the word for incomplete and how
    // far it got, and its time cell stays empty, as closed_at has no end to measure to.
    const std::string verdict =
        test.closed ? std::string(words_for(counted_verdict(test, outcomes)).page)
                    : fmt::format("{}: {}", words_for(CountedVerdict::Incomplete).page,
                                  reached_text(test));
    // The nine cells must stay in the order of the nine headings above, here and in the row for
    // tests beyond the limit.
    html += fmt::format(
        "<tr data-test=\"{}\">{}{}{}{}{}{}{}{}{}</tr>\n", test.number, number_cell(test.number),
        cell(verdict), number_cell(test.subtests), number_cell(test.failure_total()),
        number_cell(outcomes ? outcomes->unexpected : 0), number_cell(outcomes ? outcomes->expected : 0),
        number_cell(outcomes ? outcomes->flakes : 0),
        number_cell(outcomes ? outcomes->unexpected_passes : 0),
        cell(test.closed ? format_duration(test.closed_at - test.started_at) : ""));
  }
  // The tests beyond the limit: one row, counted only; their failures are unexpected.
  if (const UnkeptTests& unkept = report.model.unkept_tests(); unkept.count() > 0) {
    // failure_total() fills two cells on purpose, Failures and Unexpected: without kept records
    // none of these failures is counted as expected or as a flake. The row has no data-test
    // attribute, since it stands for several tests.
    html += fmt::format(
        "<tr class=\"beyond-limit\">{}{}{}{}{}{}{}{}{}</tr>\n",
        cell(fmt::format("{} beyond the limit of {} (counted, not kept)",
                         counted(unkept.count(), "test"), report.model.test_limit())),
        cell(unkept_tests_text(unkept)), number_cell(unkept.subtests),
        number_cell(unkept.failure_total()), number_cell(unkept.failure_total()), number_cell(0),
        number_cell(0), number_cell(0), cell(""));
  }
  return html + "</tbody></table>\n";
}

// Values shown by name at most in a field's table; a field of more numeric values is a
// histogram with its most frequent values named.
constexpr std::size_t max_field_rows = 12;
constexpr std::size_t named_values = 5;

// "-255" or "+4" as a number.
std::optional<double> numeric_value(std::string_view text) {
  // std::from_chars takes a minus sign but no plus sign, so the plus is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12ab" is refused, and so is a value too large for long
  // long.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(value);
}

// Returns an empty string as soon as one value is not a whole number, which tells triage_field to
// fall back to its table. The group must not be empty, because the smallest and largest values are
// dereferenced without a check; triage_field calls this only with more than max_field_rows values.
std::string field_histogram(const FieldGroup& group) {
  std::vector<double> values;
  for (const ValueCount& value : group.values) {
    const auto number = numeric_value(value.value);
    if (!number) return "";
    // A value is repeated once for each of its failures, because histogram_svg counts entries. The
    // cap of a million for one value bounds the memory, so beyond it a bar shows less than the
    // true count; the named values below keep their full counts.
    values.insert(values.end(), static_cast<std::size_t>(std::min(value.count, 1'000'000LL)), *number);
  }
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  // One bin for each whole number, up to 40 bins. Values from 3 to 9 give 7 bins over 3 to 10; the
  // extra 1 at the upper end gives the 9 a bin of its own. Values from 0 to 99 give 40 bins, each
  // 2.5 wide.
  const int bins = static_cast<int>(std::min(40.0, *high - *low + 1));
  std::string named;
  // Takes the first entries as the most frequent, so group.values must be sorted by count, highest
  // first. The table in triage_field cuts its rows from the same order.
  for (std::size_t i = 0; i < group.values.size() && i < named_values; ++i) {
    named += fmt::format("{}{} ({})", i == 0 ? "" : ", ", html_escape(group.values[i].value),
                         group.values[i].count);
  }
  return fmt::format("<div class=\"triage-field\">{}<p class=\"note\">{} values; most often: "
                     "{}</p></div>\n",
                     histogram_svg("Failures by " + group.field, group.field, values, *low,
                                   *high + 1, bins),
                     group.values.size(), named);
}

// Chooses between two forms: a field with more than 12 values becomes a histogram if they are all
// whole numbers; otherwise the first 12 get table rows and a last row counts the rest, so 15
// values end with "and 3 more values".
std::string triage_field(const FieldGroup& group, long long failures) {
  if (group.values.size() > max_field_rows) {
    const std::string histogram = field_histogram(group);
    if (!histogram.empty()) return histogram;
  }
  std::string html = fmt::format("<div class=\"triage-field\"><table><thead><tr><th>{}</th>"
                                 "<th class=\"number\">failures</th><th></th></tr></thead><tbody>",
                                 html_escape(group.field));
  for (std::size_t i = 0; i < group.values.size() && i < max_field_rows; ++i) {
    const ValueCount& value = group.values[i];
    // The share of the test's failures that have this value, drawn as a bar of up to 12em: 30 of
    // 40 failures give 9.0em. The lower limit of 1 avoids a division by zero.
    const double share = static_cast<double>(value.count) / std::max(failures, 1LL);
    html += fmt::format("<tr>{}{}<td><span class=\"bar\" style=\"width:{:.1f}em\"></span></td></tr>",
                        cell(value.value), number_cell(value.count), share * 12);
  }
  if (group.values.size() > max_field_rows) {
    html += fmt::format("<tr><td colspan=\"3\">and {} more values</td></tr>",
                        group.values.size() - max_field_rows);
  }
  return html + "</tbody></table></div>\n";
}

std::string triage_section(const std::vector<TestTriage>& triage) {
  if (triage.empty()) return "";
  std::string html = "<h2>Triage</h2>\n";
  for (const TestTriage& entry : triage) {
    html += fmt::format("<section class=\"triage\" data-test=\"{}\"><h3>Test {}</h3>"
                        "<p class=\"triage-text\">{}</p>\n",
                        entry.test, entry.test, html_escape(triage_text(entry)));
    for (const FieldGroup& group : entry.fields) {
      if (group.values.empty()) continue;
      html += triage_field(group, entry.failures);
    }
    // A single combination is left out; the table appears from two on.
    if (entry.combinations.size() > 1) {
      html += "<h4>Settings met together most often</h4><table class=\"combinations\"><tbody>";
      for (const Combination& combination : entry.combinations) {
        // Joined raw, as in "a=1, b=2"; cell() escapes the result once. Escaping the parts here
        // too would show the escapes on the page.
        std::string settings;
        for (const auto& [field, value] : combination.settings) {
          settings += (settings.empty() ? "" : ", ") + field + "=" + value;
        }
        html += fmt::format("<tr>{}{}</tr>", cell(settings), number_cell(combination.count));
      }
      html += "</tbody></table>\n";
    }
    html += "</section>\n";
  }
  return html;
}

// The diagnosis of each test, then what replaying the recorded run said of it.
std::string diagnosis_section(const std::vector<diagnosis::TestDiagnosis>& run,
                              const std::optional<ReplayConfirmation>& confirmation) {
  // Without any diagnosis the replay line is dropped as well, even if there is a confirmation.
  if (run.empty()) return "";
  std::string html = "<h2>Diagnosis</h2>\n<p class=\"note\">What the measured values have in "
                     "common, and the GPU mistakes that, applied to the model, give exactly the "
                     "values measured: each line says how many failures it covers.</p>\n";
  for (const diagnosis::TestDiagnosis& entry : run) {
    html += fmt::format("<section class=\"diagnosis\" data-test=\"{}\"><h3>Test {}</h3><ul>",
                        entry.test, entry.test);
    for (const std::string& line : diagnosis::diagnosis_lines(entry)) {
      html += "<li>" + html_escape(line) + "</li>";
    }
    html += "</ul></section>\n";
  }
  if (confirmation) {
    html += fmt::format("<p id=\"replay-confirmation\" class=\"{}\"><strong>Replay:</strong> "
                        "{}</p>\n",
                        confirmation->confirmed ? "confirmed" : "not-confirmed",
                        html_escape(confirmation->line));
  }
  return html;
}

// The first unexpected failures, on the page's first screen with the verdict and the
// diagnosis; the failures section below holds them all.
std::string first_failures_section(const Classification& classification) {
  constexpr std::size_t shown = 5;
  std::string items;
  std::size_t count = 0, unexpected = 0;
  for (const ClassifiedFailure& entry : classification.failures) {
    // Failures with another outcome, such as expected ones, are neither listed nor counted here.
    if (entry.outcome != Outcome::Fail) continue;
    ++unexpected;
    // Goes on instead of leaving the loop, so that the total is complete: 12 unexpected failures
    // give five items and "5 of 12".
    if (count == shown) continue;
    ++count;
    items += fmt::format("<li>Test {} subtest {}: {}</li>", entry.test, entry.failure->subtest,
                         html_escape(entry.failure->message));
  }
  if (unexpected == 0) return "";
  return fmt::format("<section id=\"first-failures\"><h2>First unexpected failures</h2><ol>{}</ol>"
                     "<p class=\"note\">{} of {}; every failure is in the table below.</p>"
                     "</section>\n",
                     items, count, unexpected);
}

// Gathers the numbers of each test's kept failures in one pass, then draws the plots that have
// data. The fields come from `read`, so no message is parsed here. Failures of every outcome are
// plotted, since the classification is not consulted.
std::string plots_section(const RunModel& model, const FailureFields& read) {
  std::string html;
  for (const TestRecord& test : model.tests()) {
    std::vector<PlotPoint> points, differences;
    std::vector<double> a, b, c, subtests;
    for (const Failure& failure : test.failures) {
      const MessageFields& fields = read.of(failure);
      // A point needs both values. A failure with only one of them, or neither, still counts in
      // the histograms below. Expected 6 and measured 5 give the point (6, 5) and the difference
      // (6, -1).
      if (fields.expected() && fields.measured()) {
        const double expected = static_cast<double>(*fields.expected());
        const double measured = static_cast<double>(*fields.measured());
        points.push_back({expected, measured});
        differences.push_back({expected, measured - expected});
      }
      if (const auto value = fields.a()) a.push_back(static_cast<double>(*value));
      if (const auto value = fields.b()) b.push_back(static_cast<double>(*value));
      if (const auto value = fields.c()) c.push_back(static_cast<double>(*value));
      subtests.push_back(static_cast<double>(failure.subtest));
    }
    // Each failure adds its subtest, so this skips just the tests that have no kept failures.
    if (points.empty() && subtests.empty()) continue;
    html += fmt::format("<section class=\"plots\" data-test=\"{}\"><h3>Test {}</h3>\n", test.number,
                        test.number);
    if (!points.empty()) {
      html += scatter_svg(fmt::format("Test {}: measured against expected", test.number),
                          "expected", "measured", points) +
              "\n" +
              difference_svg(fmt::format("Test {}: measured minus expected", test.number),
                             "expected", "measured - expected", differences) +
              "\n";
    }
    // The fixed range makes the plots of different inputs and tests comparable: 2048 values in 32
    // bins are 64 to a bin, so 100 is counted in the bin from 64 to 128. Values outside the range
    // go to the end bins.
    const auto input_plot = [&](const std::vector<double>& values, const char* name) {
      if (values.empty()) return;
      html += histogram_svg(fmt::format("Failures over input {}", name), name, values, -1024,
                            1024, 32) +
              "\n";
    };
    input_plot(a, "a");
    input_plot(b, "b");
    input_plot(c, "c");
    // At least 1, and the range ends one past it, so the last subtest reached lies inside the last
    // bin and not on its edge. A test that reached 99 gets 40 bins of 2.5 subtests.
    const double last = static_cast<double>(std::max(test.reached(), 1LL));
    html += histogram_svg(fmt::format("Failures along test {}", test.number), "subtest", subtests,
                          0, last + 1, 40) +
            "\n</section>\n";
  }
  // The heading is added last, when it is known whether any test had something to plot.
  return html.empty() ? "" : "<h2>Plots</h2>\n" + html;
}

std::string passes_section(const Classification& classification) {
  if (classification.unexpected_passes.empty()) return "";
  std::string html = "<h2>Expected to fail, but passed</h2>\n<ul id=\"unexpected-passes\">";
  for (const UnexpectedPasses& passes : classification.unexpected_passes) {
    // The list is cut to 5000 bytes before it is escaped, so the cut can't split an escape
    // sequence; the count after it still covers all the subtests.
    html += fmt::format("<li>Test {}: {} ({})</li>", passes.test,
                        html_escape(subtest_list_text(passes.subtests).substr(0, 5000)),
                        counted(passes.count, "subtest"));
  }
  return html + "</ul>\n";
}

std::string extras_section(const RunReport& report) {
  std::string html;
  const RunModel& model = report.model;
  if (!model.stray_lines().empty()) {
    // The summary counts the dropped lines too, so it can be larger than the number of lines
    // shown: at most 200 of them, each cut to 300 bytes.
    html += fmt::format("<details><summary>{} unexpected lines</summary><pre>",
                        model.stray_lines().size() + model.stray_lines_dropped());
    for (std::size_t i = 0; i < model.stray_lines().size() && i < 200; ++i) {
      // Cut first and escaped afterwards: html_escape then also deals with a character that the
      // cut left incomplete.
      html += html_escape(model.stray_lines()[i].text.substr(0, 300)) + "\n";
    }
    html += "</pre></details>\n";
  }
  if (report.program && !report.program->output.empty()) {
    html += "<details><summary>The program's own output</summary><pre>";
    for (const std::string& line : report.program->output) html += html_escape(line) + "\n";
    html += "</pre></details>\n";
  }
  // A single attempt is not listed, as its outcome and exit status already stand in the verdict
  // box.
  if (report.attempts.size() > 1) {
    html += "<h2>Attempts</h2>\n<ol id=\"attempts\">";
    for (const AttemptReport& attempt : report.attempts) {
      html += fmt::format("<li>{} (exit status {})</li>", html_escape(attempt.outcome),
                          to_int(attempt.exit_status));
    }
    html += "</ol>\n";
  }
  return html;
}

}  // namespace

namespace {

// The page in parts, each handed to `sink` as soon as it is made.
void write_page(const RunReport& report, const FileSink& sink) {
  const Classification& classification = report.classification;
  const RunAnalysis& analysis = report.analysis;
  // The policy lets the browser use inline style, inline script and data: images and nothing else.
  // A stylesheet, font, script or image loaded from elsewhere would be blocked, so whatever the
  // page needs has to be written into it.
  sink("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">");
  // The style, like the script at the end, is passed as an argument and not as part of the format
  // string, so fmt does not read its braces as placeholders.
  sink(fmt::format("<title>tevtest: {}</title><style>{}</style></head>\n<body>\n",
                   html_escape(report.outcome), results_page_style));
  sink("<h1>TEV conformance test results</h1>\n");
  // The first screen: the verdict, the diagnosis and the first unexpected failures.
  sink(verdict_section(report));
  sink(diagnosis_section(analysis.diagnosis, analysis.confirmation));
  sink(first_failures_section(classification));
  sink(facts_section(report));
  sink(tests_section(report, classification));
  if (report.baseline) sink(comparison_section(*report.baseline, report.baseline_file));
  sink(triage_section(analysis.triage));
  sink(plots_section(report.model, report.analysis.fields));
  sink(failures_section(report, classification));
  sink(passes_section(classification));
  sink(extras_section(report));
  // The script comes last because an inline script runs as soon as the browser reaches it: by then
  // the tables and the data it works on are in the document.
  sink(fmt::format("<script>{}</script>\n</body></html>\n", results_page_script));
}

}  // namespace

// Holds the whole page in memory; write_html_results makes the same page without that.
std::string results_page(const RunReport& report) {
  std::string page;
  write_page(report, [&page](std::string_view part) { page += part; });
  return page;
}

// The page is produced while the file is being written, so the report must not change during the
// call. For a regular file the old content stays in place until the new page is complete; on
// failure the result is false and `error` says why.
bool write_html_results(const std::string& path, const RunReport& report, std::string& error) {
  return write_file_by_parts(
      path, [&report](const FileSink& sink) { write_page(report, sink); }, error);
}

}  // namespace tevclient

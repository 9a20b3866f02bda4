/*
 * Builds the comparison as one HTML page held in a string, then writes it in a single call. Each
 * section has a function that returns its markup, and the sections are joined in page order. Most
 * are finished tables, but the changed checks travel as compact JSON inside the page, and the
 * script there filters them and draws up to 200 rows at a time. The list numbers, element ids and
 * class names in the markup have to agree with those in the script and the style. Tests are looked
 * up by number through an index that points into the comparison.
 */
#include <fmt/format.h>

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "tools/compare/compare_files.h"
#include "tools/report/comparison_text.h"
#include "tools/report/html_text.h"
#include "tools/report/output_files.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

// Escaping comes last, so the step that applies the limit works on raw text and cannot cut an
// entity such as &lt; in half.
std::string html_of(std::string_view raw, std::size_t limit = 2000) {
  return html_escape(printable_text(raw, limit));
}

// Goes into the page as a format argument, not as part of a format string, so its braces are not
// doubled. The class names n, worse, better, bad and good are produced by the functions below.
constexpr std::string_view comparison_page_style = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222}
table{border-collapse:collapse;margin:.5em 0 1.5em}
th,td{border:1px solid #ccc;padding:.2em .6em;text-align:left;vertical-align:top}
th{background:#f2f2f2}
td.n{text-align:right;font-variant-numeric:tabular-nums}
.badge{display:inline-block;padding:.2em .7em;border-radius:.3em;color:#fff;font-weight:bold}
.bad{background:#c0392b}.good{background:#27ae60}
td.worse{background:#fde2e0}td.better{background:#e1f5e6}
#pager button{margin-right:.5em}
)";

// The changed checks are data, shown a page at a time: each group is one list of one test in
// one step, its subtests as steps from the previous one.
constexpr std::string_view comparison_page_script = R"(
(function(){
const data=JSON.parse(document.getElementById('checks').textContent);
const groups=data.groups.map(g=>{let s=0;return {step:g[0],list:g[1],test:g[2],
  subtests:g.slice(3).map(d=>s+=d)};});
const pick=id=>document.getElementById(id);
const body=pick('checks-body'),info=pick('pager-info');
const pageSize=200;let first=0,chosen=[];
function choose(){
  const step=pick('f-step').value,list=pick('f-list').value,test=pick('f-test').value;
  chosen=groups.filter(g=>(step===''||g.step==step)&&(list===''||g.list==list)&&
    (test===''||g.test==test));
  first=0;render();
}
function total(){return chosen.reduce((n,g)=>n+g.subtests.length,0);}
function render(){
  const rows=[];let skip=first;
  for(const g of chosen){
    if(rows.length>=pageSize)break;
    if(skip>=g.subtests.length){skip-=g.subtests.length;continue;}
    for(let i=skip;i<g.subtests.length&&rows.length<pageSize;i++){
      rows.push('<tr><td>'+data.steps[g.step]+'</td><td class=n>'+g.test+'</td><td>'+
        data.lists[g.list]+'</td><td class=n>'+g.subtests[i]+'</td></tr>');
    }
    skip=0;
  }
  body.innerHTML=rows.join('');
  const n=total();
  info.textContent=n?('checks '+(first+1)+'-'+(first+rows.length)+' of '+n):'no checks';
  pick('prev').disabled=first===0;pick('next').disabled=first+pageSize>=n;
}
for(const id of ['f-step','f-list','f-test'])pick(id).addEventListener('change',choose);
pick('prev').addEventListener('click',()=>{first=Math.max(0,first-pageSize);render();});
pick('next').addEventListener('click',()=>{first+=pageSize;render();});
choose();
document.body.dataset.ready='1';
})();
)";

// Each run's tests by number (the first report of a number).
class TestsByNumber {
 public:
  // try_emplace leaves an existing entry alone, which is what keeps the first report. The index
  // stores pointers into comparison.runs, so the comparison must outlive it and its test lists
  // must not change meanwhile.
  explicit TestsByNumber(const RunsComparison& comparison) {
    for (const ComparedFile& file : comparison.runs) {
      auto& tests = runs_.emplace_back();
      for (const BaselineTest& test : file.run.tests) tests.try_emplace(test.number, &test);
    }
  }
  // `run` is the zero-based place in comparison.runs and is not range-checked; null means that
  // this run has no test of that number.
  const BaselineTest* of(std::size_t run, int number) const {
    const auto found = runs_[run].find(number);
    return found == runs_[run].end() ? nullptr : found->second;
  }

 private:
  std::vector<std::unordered_map<int, const BaselineTest*>> runs_;
};

// Each number once, in order of first appearance: runs with tests 3, 1 and then 1, 5 give 3, 1, 5.
// The tables and the test filter share this order.
std::vector<int> all_tests(const RunsComparison& comparison) {
  std::vector<int> tests;
  std::set<int> seen;
  for (const ComparedFile& file : comparison.runs) {
    for (const BaselineTest& test : file.run.tests) {
      if (seen.insert(test.number).second) tests.push_back(test.number);
    }
  }
  return tests;
}

std::string run_headings(const RunsComparison& comparison) {
  std::string html;
  for (std::size_t run = 0; run < comparison.runs.size(); ++run) {
    html += fmt::format("<th>run {}</th>", run + 1);
  }
  return html;
}

std::string runs_table(const RunsComparison& comparison) {
  std::string html = "<h2>Runs</h2><table><tr><th>Run</th><th>File</th><th>GPU</th><th>Result</th></tr>";
  for (std::size_t run = 0; run < comparison.runs.size(); ++run) {
    const ComparedFile& file = comparison.runs[run];
    html += fmt::format("<tr><td>run {}</td><td>{}</td><td>{}</td><td>{}</td></tr>", run + 1,
                        html_of(file.path), html_of(file.run.gpu), html_of(file.run.outcome));
  }
  return html + "</table>";
}

// A count in a run's column, marked worse or better than the run before it.
std::string count_cell(long long count, std::optional<long long> before) {
  // The leading space lets the mark follow class n in the same attribute: 3 after 5 gives "n
  // better", 7 after 5 gives "n worse", and an equal count or the first run gives plain "n".
  const char* mark = !before || *before == count ? "" : count > *before ? " worse" : " better";
  return fmt::format("<td class=\"n{}\">{}</td>", mark, count);
}

std::string tests_table(const RunsComparison& comparison, const TestsByNumber& by_number) {
  std::string html = "<h2>Per test</h2><table><tr><th>Test</th>" + run_headings(comparison) + "</tr>";
  for (const int number : all_tests(comparison)) {
    html += fmt::format("<tr><td>Test {}</td>", number);
    for (std::size_t run = 0; run < comparison.runs.size(); ++run) {
      // Null here is a test this run did not report, shown as "not run" to keep it apart from a
      // test with 0 failures.
      const BaselineTest* test = by_number.of(run, number);
      html += test ? fmt::format("<td>{}, {} failures</td>", html_of(test->verdict), test->failures.size())
                   : std::string("<td>not run</td>");
    }
    html += "</tr>";
  }
  return html + "</table>";
}

std::string check_kinds_table(const RunsComparison& comparison) {
  // The ordered map sorts the rows by test number and then by kind.
  std::map<std::pair<int, std::string>, std::vector<long long>> counts;
  const std::size_t runs = comparison.runs.size();
  for (std::size_t run = 0; run < runs; ++run) {
    for (const BaselineTest& test : comparison.runs[run].run.tests) {
      for (const auto& [kind, count] : test.check_kinds) {
        auto& row = counts[{test.number, kind}];
        // Must come before the indexing below. A new row gets one zero per run, so a run without
        // this kind shows 0; for an existing row it changes nothing.
        row.resize(runs);
        // Adds instead of assigning, so a test number reported twice in one run has its counts
        // summed.
        row[run] += count;
      }
    }
  }
  std::string html = "<h2>Failures per kind of check</h2><table><tr><th>Test</th><th>Check</th>" +
                     run_headings(comparison) + "</tr>";
  if (counts.empty()) html += "<tr><td colspan=9>no failures in any run</td></tr>";
  for (const auto& [key, row] : counts) {
    html += fmt::format("<tr><td>Test {}</td><td>{}</td>", key.first, html_of(key.second, 100));
    for (std::size_t run = 0; run < runs; ++run) {
      // Run 0 has no run before it and passes nothing, which leaves its cell unmarked.
      html += count_cell(row[run], run == 0 ? std::nullopt : std::optional(row[run - 1]));
    }
    html += "</tr>";
  }
  return html + "</table>";
}

std::string diagnosis_table(const RunsComparison& comparison, const TestsByNumber& by_number) {
  std::string html = "<h2>Diagnosis</h2><table><tr><th>Test</th>" + run_headings(comparison) + "</tr>";
  for (const int number : all_tests(comparison)) {
    html += fmt::format("<tr><td>Test {}</td>", number);
    for (std::size_t run = 0; run < comparison.runs.size(); ++run) {
      const BaselineTest* test = by_number.of(run, number);
      std::string lines;
      // A test missing from this run stands in as an empty list, so it shows "none", just like a
      // test without diagnosis lines.
      for (const std::string& line : test ? test->diagnosis : std::vector<std::string>{}) {
        // Each line is escaped on its own before joining, so the <br> between lines stays markup.
        lines += (lines.empty() ? "" : "<br>") + html_of(line, 500);
      }
      html += "<td>" + (lines.empty() ? std::string("none") : lines) + "</td>";
    }
    html += "</tr>";
  }
  return html + "</table>";
}

// The position in this array is the list number used in the page's data and in the list filter, so
// the order must match the one step_lists returns.
constexpr const char* list_names[] = {"regressed", "fixed", "still failing",
                                      "not reached later", "not reached before"};

// Returns pointers into `lists` and to the caller's two vectors, so all three must outlive the
// result. The vectors are appended to and should come in empty.
std::vector<const std::vector<KeyedFailure>*> step_lists(const BaselineComparison& lists,
                                                         std::vector<KeyedFailure>& later,
                                                         std::vector<KeyedFailure>& earlier) {
  // The names cross over: an entry of the later run was not reached in the earlier one, so it goes
  // to `earlier`, shown as "not reached before"; the others go to `later`.
  for (const KeyedFailure& entry : lists.not_reached) {
    (entry.of_later_run ? earlier : later).push_back(entry);
  }
  return {&lists.new_failures, &lists.fixed, &lists.still_failing, &later, &earlier};
}

std::string changes_table(const RunsComparison& comparison) {
  std::string html =
      "<h2>Changes from run to run</h2><table><tr><th>Step</th><th>Test</th><th>regressed</th>"
      "<th>fixed</th><th>still failing</th><th>not reached</th><th>diagnosis</th></tr>";
  for (std::size_t step = 0; step < comparison.steps.size(); ++step) {
    const BaselineComparison& lists = comparison.steps[step];
    // Grouped once per step, so each row below is a lookup by test. The order follows the table's
    // columns, with both kinds of not reached in a single column.
    const EntriesByTest by_list[] = {EntriesByTest(lists.new_failures), EntriesByTest(lists.fixed),
                                     EntriesByTest(lists.still_failing),
                                     EntriesByTest(lists.not_reached)};
    std::unordered_set<int> changed;
    for (const DiagnosisChange& change : lists.diagnosis_changes) changed.insert(change.test);
    for (const int test : step_tests(comparison, step)) {
      html += fmt::format("<tr><td>run {} against run {}</td><td>Test {}</td>", step + 2, step + 1, test);
      for (const EntriesByTest& list : by_list) {
        const TestEntries* entries = list.of(test);
        // A test may be in the step for one list alone or for its diagnosis, so a missing group
        // counts as 0.
        html += fmt::format("<td class=n>{}</td>", entries ? entries->entries.size() : 0);
      }
      html += fmt::format("<td>{}</td></tr>", changed.count(test) ? "changed" : "same");
    }
  }
  return html + "</table>";
}

// [step, list, test, subtest steps...] per group, and the names the page shows.
std::string checks_data(const RunsComparison& comparison) {
  nlohmann::json groups = nlohmann::json::array();
  nlohmann::json steps = nlohmann::json::array();
  for (std::size_t step = 0; step < comparison.steps.size(); ++step) {
    steps.push_back(fmt::format("run {} against run {}", step + 2, step + 1));
    std::vector<KeyedFailure> later, earlier;
    const auto lists = step_lists(comparison.steps[step], later, earlier);
    for (std::size_t list = 0; list < lists.size(); ++list) {
      for (const TestEntries& entries : by_test(*lists[list])) {
        // Starts the group with the three numbers the script reads by position; everything after
        // them is a subtest step.
        nlohmann::json group = {step, list, entries.test};
        // Starting from 0 makes the first step the subtest number itself. Ranges 4-6 and 9 are
        // stored as 4, 1, 1, 3, and the script's running sum gives back 4, 5, 6, 9. It must
        // restart for each group, as the sum does.
        long long previous = 0;
        for (const SubtestRange& range : entries.subtests) {
          for (long long subtest = range.first; subtest <= range.last; ++subtest) {
            group.push_back(subtest - previous);
            previous = subtest;
          }
        }
        groups.push_back(std::move(group));
      }
    }
  }
  nlohmann::json names = nlohmann::json::array();
  for (const char* name : list_names) names.push_back(name);
  std::string json = nlohmann::json{{"steps", steps}, {"lists", names}, {"groups", groups}}.dump();
  std::string safe;
  // A "</script>" inside the data would end the element early, so each < is written as its JSON
  // escape. In this JSON a < can occur only inside a string, where JSON.parse turns the escape
  // back.
  for (const char c : json) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
  return safe;
}

// Label and options go in unescaped, so callers must pass plain text. An option's value is its
// index, which the script compares with the step or list number of a group; the empty value of
// "all" switches that filter off.
std::string select_of(const char* id, const char* label, const std::vector<std::string>& options) {
  std::string html = fmt::format("<label>{} <select id=\"{}\"><option value=\"\">all</option>", label, id);
  for (std::size_t i = 0; i < options.size(); ++i) {
    html += fmt::format("<option value=\"{}\">{}</option>", i, options[i]);
  }
  return html + "</select></label> ";
}

std::string checks_section(const RunsComparison& comparison) {
  std::vector<std::string> steps, lists;
  for (std::size_t step = 0; step < comparison.steps.size(); ++step) {
    steps.push_back(fmt::format("run {} against run {}", step + 2, step + 1));
  }
  for (const char* name : list_names) lists.push_back(name);
  // Built by hand because this filter compares test numbers, not positions: an option without a
  // value attribute has its text as its value.
  std::string tests = fmt::format("<label>test <select id=\"f-test\"><option value=\"\">all</option>");
  for (const int test : all_tests(comparison)) tests += fmt::format("<option>{}</option>", test);
  tests += "</select></label>";
  // The ids are the ones the script looks up. The application/json type keeps the browser from
  // running the data, so the script can read it as text.
  return "<h2>Checks that changed</h2><p>" + select_of("f-step", "step", steps) +
         select_of("f-list", "list", lists) + tests +
         "</p><p id=pager><button id=prev>previous</button><button id=next>next</button>"
         "<span id=pager-info></span></p><table><thead><tr><th>Step</th><th>Test</th><th>List</th>"
         "<th>Subtest</th></tr></thead><tbody id=checks-body></tbody></table>"
         "<script type=\"application/json\" id=checks>" + checks_data(comparison) + "</script>";
}

}  // namespace

bool write_compare_html(const std::string& path, const RunsComparison& comparison,
                        std::string& error) {
  // Sets the badge's colour and words together; the outcome text beside it comes from the
  // comparison itself.
  const bool regressed = comparison.regressions() > 0;
  std::string html = fmt::format(
      "<!DOCTYPE html><html lang=en><head><meta charset=utf-8><title>tevtest comparison</title>"
      "<style>{}</style></head><body><h1>tevtest comparison of {} runs</h1><p><span class=\"badge "
      "{}\">{}</span> {}</p>",
      comparison_page_style, comparison.runs.size(), regressed ? "bad" : "good",
      regressed ? "REGRESSIONS" : "NO REGRESSIONS", html_of(comparison.outcome()));
  const TestsByNumber by_number(comparison);
  html += runs_table(comparison) + tests_table(comparison, by_number) +
          check_kinds_table(comparison) + diagnosis_table(comparison, by_number) +
          changes_table(comparison) + checks_section(comparison);
  // Stays last in the body because the script runs as soon as it is parsed and needs the filters,
  // buttons and data to exist. It pages across groups: with groups of 150 and 120 checks, the
  // second page skips the first group and 50 checks of the second, then shows "checks 201-270 of
  // 270".
  html += fmt::format("<script>{}</script></body></html>\n", comparison_page_script);
  return write_file_whole(path, html, error);
}

}  // namespace tevclient

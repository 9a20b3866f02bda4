#include "tools/report/html_failures.h"

#include <fmt/format.h>
#include <optional>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "tools/analysis/run_analysis.h"
#include "tools/decide/baseline.h"
#include "tools/report/html_text.h"
#include "tools/run/message_fields.h"

namespace tevclient {
namespace {

// Rows of unexpected passes kept on the page; the section of them lists all by range.
constexpr long long passed_rows_kept = 100'000;
constexpr std::string_view passed_message = "expected to fail, but passed";

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// The length of a number that can be cut out at `at`, or 0.
std::size_t number_length(std::string_view text, std::size_t at) {
  if (at > 0 && text[at - 1] != '=' && text[at - 1] != ' ') return 0;
  std::size_t end = at + (text[at] == '-' ? 1 : 0);
  const std::size_t digits_from = end;
  while (end < text.size() && is_decimal_digit(text[end])) ++end;
  const std::size_t digits = end - digits_from;
  if (digits == 0 || digits > 9) return 0;
  if (text[digits_from] == '0' && (digits > 1 || text[at] == '-')) return 0;
  if (end < text.size() && text[end] != ',' && text[end] != ':') return 0;
  return end - at;
}

// The slot of the last number equal to `value` other than `other`, or -1.
int slot_of(const std::vector<long long>& numbers, const std::optional<long long>& value,
            int other = -1) {
  if (!value) return -1;
  for (int i = static_cast<int>(numbers.size()) - 1; i >= 0; --i) {
    if (i != other && numbers[static_cast<std::size_t>(i)] == *value) return i;
  }
  return -1;
}

// Rows of the same test, outcome, reason, check, settings, source and message template (with
// where its expected and measured values are) share one kind; a row is then its kind, its
// subtest and its message's numbers.
class FailureData {
 public:
  // A row of the outcome's class and text; its reason (why it does not count) is one of the
  // page's reasons, which many rows share (an expectations file has a few hundred).
  void add(int test, const Failure& failure, const MessageFields& fields,
           std::string_view outcome_class, std::string_view outcome_text,
           const std::string& reason) {
    const MessageTemplate message = message_template(failure.message);
    std::string settings;
    for (const auto& [field, value] : fields.settings()) {
      if (field == "difference") continue;
      if (!settings.empty()) settings += ", ";
      ((settings += field) += '=') += value;
    }
    const std::optional<long long> expected_read = fields.expected();
    const std::optional<long long> measured_read = fields.measured();
    const int expected = slot_of(message.numbers, expected_read);
    const int measured = slot_of(message.numbers, measured_read, expected);
    // A value that is not one of the message's numbers is given apart.
    const bool expected_apart = expected < 0 && expected_read.has_value();
    const bool measured_apart = measured < 0 && measured_read.has_value();
    const long long expected_value = expected_read.value_or(0);
    const long long measured_value = measured_read.value_or(0);
    // The kind's key: its parts as they are, kept apart by a byte no message holds (a line
    // ends at a newline).
    const bool has_reason = !reason.empty();
    std::string key = fmt::format("{}\n{}\n{}\n{}\n{}\n{}:{}\n{}\n{}\n{}\n{}", test,
                                  outcome_class, has_reason, fields.check(), settings,
                                  failure.file, failure.line, expected, measured,
                                  expected_apart ? std::to_string(expected_value) : "-",
                                  measured_apart ? std::to_string(measured_value) : "-");
    for (const std::string& part : message.parts) (key += '\n') += part;
    const auto [found, added] = kind_numbers_.try_emplace(std::move(key), kinds_.size());
    if (added) {
      nlohmann::json kind = {test,
                             outcome_class,
                             html_escape(outcome_text),
                             has_reason,
                             html_escape(std::string(fields.check())),
                             html_escape(settings),
                             html_escape(fmt::format("{}:{}", failure.file, failure.line)),
                             nlohmann::json::array(),
                             expected,
                             measured,
                             expected_apart ? nlohmann::json(expected_value) : nullptr,
                             measured_apart ? nlohmann::json(measured_value) : nullptr};
      for (const std::string& part : message.parts) kind[7].push_back(html_escape(part));
      kinds_.push_back(std::move(kind));
    }
    rows_ += std::to_string(found->second);
    if (has_reason) {
      const auto [reason_at, new_reason] = reason_numbers_.try_emplace(reason, reasons_.size());
      if (new_reason) reasons_.push_back(html_escape(reason));
      rows_ += fmt::format(",{}", reason_at->second);
    }
    // The page's script reads numbers as doubles, exact up to 2^53 - 1: a subtest beyond
    // that, and the one after it, are written whole as text instead of as a step.
    constexpr long long exact_in_a_double = (1LL << 53) - 1;
    if (failure.subtest > exact_in_a_double || last_subtest_ > exact_in_a_double) {
      rows_ += fmt::format(",\"{}\"", failure.subtest);
    } else {
      rows_ += fmt::format(",{}", failure.subtest - last_subtest_);
    }
    for (const long long number : message.numbers) rows_ += fmt::format(",{}", number);
    rows_ += ',';
    last_subtest_ = failure.subtest;
    ++count_;
  }

  long long count() const { return count_; }

  // {"count": n, "kinds": [...], "reasons": [...], "rows": [...]}; every text in it is escaped for HTML, so it
  // holds no "<" and cannot end its script element.
  // Appended to `out` in place: the rows and kinds are the bulk of a large page.
  void append_json(std::string& out) const {
    out += fmt::format("{{\"count\":{},\"kinds\":[", count_);
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      if (i > 0) out += ',';
      out += kinds_[i].dump();
    }
    out += "],\"reasons\":";
    out += nlohmann::json(reasons_).dump();
    out += ",\"rows\":[";
    out.append(rows_, 0, rows_.empty() ? 0 : rows_.size() - 1);  // without the last comma
    out += "]}";
  }
  std::size_t rows_size() const { return rows_.size(); }

 private:
  std::unordered_map<std::string, std::size_t> kind_numbers_;
  std::vector<nlohmann::json> kinds_;
  std::unordered_map<std::string, std::size_t> reason_numbers_;
  std::vector<std::string> reasons_;
  std::string rows_;
  long long last_subtest_ = 0;
  long long count_ = 0;
};

}  // namespace

MessageTemplate message_template(std::string_view message) {
  MessageTemplate result;
  std::string part;
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t length = number_length(message, at);
    if (length == 0) {
      part += message[at++];
      continue;
    }
    result.parts.push_back(std::move(part));
    part.clear();
    result.numbers.push_back(std::stoll(std::string(message.substr(at, length))));
    at += length;
  }
  result.parts.push_back(std::move(part));
  return result;
}

namespace {

// The filter's choices: the outcomes a row of the table can have, in the order they are shown.
std::string outcome_choices() {
  std::string choices;
  for (const Term term :
       {Term::CheckFailed, Term::CheckExpectedFail, Term::CheckFlake, Term::CheckFixed}) {
    const TermWords& words = words_for(term);
    choices += fmt::format("<option value=\"{}\">{}</option>", words.page_class, words.page_filter);
  }
  return choices;
}

}  // namespace

std::string failures_section(const RunReport& report, const Classification& classification) {
  FailureData data;
  const FailureFields& fields = report.analysis.fields;
  const auto add = [&data, &fields](int test, const Failure& failure, Outcome outcome,
                                    const std::string& reason) {
    data.add(test, failure, fields.of(failure), words_for(outcome).page_class,
             words_for(outcome).page, reason);
  };
  for (const TestRecord& test : report.model.tests()) {
    for (const Failure& failure : test.failures) {
      const ClassifiedFailure* entry = classification.of(&failure);
      add(test.number, failure, entry ? entry->outcome : Outcome::Fail, entry ? entry->reason : "");
    }
  }
  for (const ClassifiedFailure& entry : classification.earlier_flakes) {
    add(entry.test, *entry.failure, Outcome::Flake, entry.reason);
  }
  // The baseline's failures that this run checked and passed, with the baseline's message.
  if (report.baseline) {
    const std::string reason = "failed in the baseline " + report.baseline_file;
    for (const KeyedFailure& entry : report.baseline->fixed) {
      const TermWords& fixed = words_for(Term::CheckFixed);
      data.add(entry.test, entry.failure, fields.of(entry.failure), fixed.page_class, fixed.page,
               reason);
    }
  }
  // The checks listed as known failures that passed, unexpected like a failure, as rows of
  // their own (at most passed_rows_kept; a list of 63,554 is 0.3 MB).
  long long passes_left = passed_rows_kept, passes_not_shown = 0;
  // The rows' one message, read once: it names no check, whatever the subtest.
  const MessageFields passed_fields = read_message_fields(0, passed_message);
  for (const UnexpectedPasses& passes : classification.unexpected_passes) {
    const TermWords& words = words_for(Outcome::UnexpectedPass);
    for (const SubtestRange& range : passes.subtests) {
      for (long long subtest = range.first;; ++subtest) {  // to range.last, never past it
        if (passes_left == 0) {
          passes_not_shown = saturating_add(passes_not_shown, range.last - subtest + 1);
          break;
        }
        --passes_left;
        const Failure row{subtest, "", 0, std::string(passed_message)};
        data.add(passes.test, row, passed_fields, words.page_class, words.page, "");
        if (subtest == range.last) break;
      }
    }
  }

  std::string html = fmt::format(
      "<h2>Failures</h2>\n<p><span id=\"failures-shown\">{0}</span> of <span id=\"failure-rows\">"
      "{0}</span> shown, the unexpected first. Click a column to sort; choose the outcomes: "
      "<select id=\"outcome-filter\"><option value=\"\">every outcome</option>{1}</select>; "
      "type to filter: "
      "<input id=\"failure-filter\" type=\"search\" placeholder=\"e.g. op=Subtract +0.5\"></p>\n",
      data.count(), outcome_choices());
  if (report.model.failures_dropped() > 0) {
    html += fmt::format("<p class=\"note\">{} further failure lines were counted but not kept.</p>\n",
                        report.model.failures_dropped());
  }
  if (passes_not_shown > 0) {
    html += fmt::format("<p class=\"note\">{} further unexpected passes are not rows here; the list "
                        "of unexpected passes below holds them.</p>\n", passes_not_shown);
  }
  html +=
      "<p class=\"pager\"><button type=\"button\" data-page=\"first\">&laquo;</button>"
      "<button type=\"button\" data-page=\"previous\">&lsaquo;</button> "
      "<span id=\"failure-page\"></span> "
      "<button type=\"button\" data-page=\"next\">&rsaquo;</button>"
      "<button type=\"button\" data-page=\"last\">&raquo;</button></p>\n"
      "<table id=\"failures\" class=\"sortable\"><thead><tr><th class=\"number\">Test</th>"
      "<th class=\"number\">Subtest</th><th>Outcome</th><th>Check</th><th>Settings</th>"
      "<th class=\"number\">Expected</th><th class=\"number\">Measured</th>"
      "<th class=\"number\">Difference</th><th>Source</th><th>Message</th></tr></thead>"
      "<tbody></tbody></table>\n";
  html.reserve(html.size() + data.rows_size() + 4096);
  html += "<script type=\"application/json\" id=\"failure-data\">";
  data.append_json(html);
  html += "</script>\n";
  return html;
}

}  // namespace tevclient

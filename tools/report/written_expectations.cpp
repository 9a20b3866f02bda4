/*
 * Turns failed subtests into an expectations file, taken either from a finished run or from a
 * saved JSON results file. Both entry points flatten their source into ExpectationLine values,
 * which compact_expectations() groups by test and kind and packs into entries.
 * written_expectations_text() then renders the entries under a header, and write_file_whole()
 * stores the result.
 */
#include "tools/report/written_expectations.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "tools/decide/classification.h"
#include "tools/decide/expectations.h"
#include "tools/report/output_files.h"
#include "tools/report/results_json.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

std::vector<std::string> header(const std::string& source) {
  return {"tevtest-client expectations: known failures (fail) and flakes (flake) of a GPU.",
          "Written from " + source + ".",
          "Each line: fail|flake TEST SUBTESTS [/MESSAGE PATTERN/] [# NOTE]; see tools/README.md.",
          "Delete a line when its check passes again."};
}

constexpr std::size_t note_message_length = 60;

// The pointers refer to notes inside the caller's `checks`, so that vector must stay alive and
// unchanged while these maps are in use.
struct WrittenTestChecks {
  std::map<long long, const std::string*> fails, flakes;  // subtest -> its first message
};

// The length limit applies to the message alone; the "3 subtests; first: " prefix comes on top of
// it.
std::string written_note_for(long long count, const std::string& message) {
  std::string cut = printable_text(message, note_message_length);
  return count == 1 ? cut : fmt::format("{} subtests; first: {}", count, cut);
}

// Runs of consecutive numbers of `subtests`, cut into lines of at most `max_list` characters.
void add_written_entries(Expected outcome, int test, const std::map<long long, const std::string*>& subtests,
                 std::size_t max_list, std::vector<WrittenEntry>& out) {
  SubtestRanges line;
  std::size_t line_length = 0;
  long long count = 0;
  const std::string* first_message = nullptr;
  // Doing nothing on an empty line lets the closing flush() run for a test with no subtests of
  // this kind, and keeps the null `first_message` from being dereferenced.
  const auto flush = [&] {
    if (line.empty()) return;
    out.push_back({outcome, test, line, written_note_for(count, *first_message)});
    line.clear();
    line_length = 0;
    count = 0;
  };
  for (auto it = subtests.begin(); it != subtests.end();) {
    SubtestRange range{it->first, it->first};
    const std::string* message = it->second;
    // The map is ordered by subtest, so neighbours in number are neighbours here: keys 3, 4, 5, 9
    // give the range 3 to 5, then 9 alone. The range keeps the message of its first subtest.
    for (++it; it != subtests.end() && it->first == range.last + 1; ++it) range.last = it->first;
    const std::size_t length = subtest_list_text({range}).size() + (line.empty() ? 0 : 1);
    // A range is not split: one longer than `max_list` still goes out, on a line of its own.
    if (!line.empty() && line_length + length > max_list) flush();
    if (line.empty()) first_message = message;
    line.push_back(range);
    line_length += length;
    // Both ends belong to the range, so 3 to 5 adds 5 - 3 + 1 = 3.
    count += range.last - range.first + 1;
  }
  flush();
}

}  // namespace

std::vector<WrittenEntry> compact_expectations(const std::vector<ExpectationLine>& checks,
                                               std::size_t max_list) {
  std::map<int, WrittenTestChecks> tests;
  for (const ExpectationLine& check : checks) {
    WrittenTestChecks& test = tests[check.test];
    auto& kind = check.outcome == Expected::Flake ? test.flakes : test.fails;
    // emplace() leaves an existing key alone, so a repeated subtest counts once and keeps its
    // first message.
    kind.emplace(check.subtest, &check.note);
  }
  std::vector<WrittenEntry> entries;
  for (auto& [number, test] : tests) {
    // This has to come before the fail entries are built, or a subtest of both kinds would be
    // written twice.
    for (const auto& [subtest, message] : test.flakes) test.fails.erase(subtest);
    add_written_entries(Expected::Fail, number, test.fails, max_list, entries);
    add_written_entries(Expected::Flake, number, test.flakes, max_list, entries);
  }
  return entries;
}

std::string written_expectations_text(const std::vector<std::string>& header,
                                      const std::vector<WrittenEntry>& entries) {
  std::string text;
  for (const std::string& line : header) text += "# " + line + "\n";
  if (!header.empty()) text += "\n";
  for (const WrittenEntry& entry : entries) {
    text += fmt::format("{} {} {}", entry.outcome == Expected::Fail ? "fail" : "flake", entry.test,
                        subtest_list_text(entry.subtests));
    if (!entry.note.empty()) text += "  # " + entry.note;
    text += "\n";
  }
  return text;
}

bool write_expectations_from_run(const std::string& path, const RunReport& report,
                                 std::string& error) {
  const Classification& classification = report.classification;
  std::vector<ExpectationLine> lines;
  for (const TestRecord& test : report.model.tests()) {
    for (const Failure& failure : test.failures) {
      const ClassifiedFailure* entry = classification.of(&failure);
      // A failure with no classification entry, or a flake for another reason, is written as
      // "fail". The test depends on the wording of the reason, so rewording that text where it is
      // made would turn these flakes into fails.
      const bool flake = entry && entry->outcome == Outcome::Flake &&
                         entry->reason.starts_with("flake: passed in attempt");
      lines.push_back({flake ? Expected::Flake : Expected::Fail, test.number, failure.subtest,
                       failure.message});
    }
  }
  // These are kept outside the model's own tests, so the loop above doesn't meet them. An overlap
  // would do no harm, as compacting merges repeats.
  for (const ClassifiedFailure& entry : classification.earlier_flakes) {
    lines.push_back({Expected::Flake, entry.test, entry.failure->subtest, entry.failure->message});
  }
  const std::string source = fmt::format("a run at {} on {} ({})", report.address,
                                         iso8601_utc(report.started), report.outcome);
  return write_file_whole(path, written_expectations_text(header(source), compact_expectations(lines)),
                          error);
}

// Input that can't be read and output that can't be written both end in UsageError, with the
// message on `err`.
ExitStatus write_expectations_from_json(const std::string& json_path, const std::string& path,
                                        std::ostream& out, std::ostream& err) {
  std::string error;
  const auto results = read_json_baseline(json_path, error);
  if (!results) {
    err << "tevtest-client: " << error << '\n';
    return ExitStatus::UsageError;
  }
  std::vector<ExpectationLine> lines;
  for (const BaselineTest& test : results->tests) {
    for (const Failure& failure : test.failures) {
      lines.push_back({Expected::Fail, test.number, failure.subtest, failure.message});
    }
  }
  const std::vector<WrittenEntry> entries = compact_expectations(lines);
  if (!write_file_whole(path, written_expectations_text(header("the results file " + json_path), entries),
                        error)) {
    err << "tevtest-client: " << error << '\n';
    return ExitStatus::UsageError;
  }
  // Lines are counted after compacting and without the header, failures before it: subtests 3, 4
  // and 5 of one test give "1 line for 3 failures".
  out << fmt::format("Wrote {} for {} to {}\n",
                     entries.size() == 1 ? std::string("1 line") : fmt::format("{} lines", entries.size()),
                     lines.size() == 1 ? std::string("1 failure") : fmt::format("{} failures", lines.size()),
                     path);
  return ExitStatus::Passed;
}

}  // namespace tevclient

/*
 * Turns a run report into one JSON document and writes it to disk. results_document builds the
 * tree, each add_ function filling its own top-level keys. results_to_json returns that tree with
 * the failures in it; write_json_results instead has test_to_json leave a numbered marker where a
 * test's failures belong, and write_json_text swaps the markers for failure lines as it writes. A
 * marker's number is a position in the shared Deferred list, whose entries point into the report,
 * so the report must stay alive and unchanged until writing ends. One failure is spelled out in
 * both classified_failure_to_json and failure_line_json, which have to agree on keys.
 */
#include "tools/report/results_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "tools/analysis/diagnosis/diagnosis_json.h"
#include "tools/analysis/run_analysis.h"
#include "tools/analysis/triage.h"
#include "tools/decide/baseline.h"
#include "tools/decide/classification.h"
#include "tools/decide/test_verdict.h"
#include "tools/follow/program_gpu.h"
#include "tools/report/client_version.h"
#include "tools/report/output_files.h"

namespace tevclient {
namespace {

constexpr int format_version = 2;

// The keys that describe a failure wherever it appears as a tree node; callers add their own, such
// as "test" or "outcome", to the object returned.
nlohmann::json failure_to_json(const Failure& failure) {
  return {{"subtest", failure.subtest},
          {"file", failure.file},
          {"line", failure.line},
          {"message", failure.message}};
}

nlohmann::json keyed_list(const std::vector<KeyedFailure>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const KeyedFailure& entry : list) {
    nlohmann::json item = failure_to_json(entry.failure);
    item["test"] = entry.test;
    // The key is present only for entries marked of_later_run, so a reader has to take its absence
    // as the other case.
    if (entry.of_later_run) item["failed_in"] = "run";
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::json diagnosis_changes(const std::vector<DiagnosisChange>& changes) {
  nlohmann::json out = nlohmann::json::array();
  for (const DiagnosisChange& change : changes) {
    out.push_back({{"test", change.test}, {"before", change.before}, {"after", change.after}});
  }
  return out;
}

// Null when no progress was seen, which keeps it apart from a progress of 0. The hex form is lower
// case without a prefix: 31232 gives "7a00".
nlohmann::json progress_to_json(std::optional<std::uint32_t> progress) {
  if (!progress) return nullptr;
  return {{"value", *progress}, {"hex", fmt::format("{:x}", *progress)}};
}

// Each field group carries its own "counted" total beside its values, and "same_reading" is null
// when the triage has none. "text" is the same sentence the JUnit report prints after "Triage: ".
nlohmann::json triage_to_json(const TestTriage& triage) {
  nlohmann::json fields = nlohmann::json::array();
  for (const FieldGroup& group : triage.fields) {
    nlohmann::json values = nlohmann::json::array();
    for (const ValueCount& value : group.values) {
      values.push_back({{"value", value.value}, {"count", value.count}});
    }
    fields.push_back({{"field", group.field}, {"counted", group.counted}, {"values", values}});
  }
  nlohmann::json combinations = nlohmann::json::array();
  for (const Combination& combination : triage.combinations) {
    nlohmann::json settings = nlohmann::json::object();
    // Settings become an object keyed by field name, so the order they had in the combination is
    // lost and a field named twice would keep its last value.
    for (const auto& [field, value] : combination.settings) settings[field] = value;
    combinations.push_back({{"settings", settings}, {"count", combination.count}});
  }
  return {{"failures", triage.failures},
          {"text", triage_text(triage)},
          {"fields", fields},
          {"combinations", combinations},
          {"same_reading", triage.same_reading ? nlohmann::json(*triage.same_reading) : nullptr}};
}

// Without a classification the item gets neither "outcome" nor "reason", as in the tests of
// earlier attempts. With one, a failure it has no entry for is written as Outcome::Fail with an
// empty reason, so it counts as unexpected. The lookup takes the failure's address, so the
// reference must be to the report's own object and not to a copy.
nlohmann::json classified_failure_to_json(const Failure& failure,
                                         const Classification* classification) {
  nlohmann::json item = failure_to_json(failure);
  if (classification) {
    const ClassifiedFailure* entry = classification->of(&failure);
    item["outcome"] = words_for(entry ? entry->outcome : Outcome::Fail).json;
    item["reason"] = entry ? entry->reason : "";
  }
  return item;
}

// `text` as a JSON string: directly when it is printable ASCII without quotes or
// backslashes (the program's messages are), else as the library writes it.
void append_json_string(std::string& out, std::string_view text) {
  // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned (they
  // are above 0x7e), so non-ASCII text goes to the library. Empty text passes and gives a pair of
  // quotes.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (plain) {
    (out += '"').append(text) += '"';
  } else {
    // The replace handler matches the one write_json_text uses for the rest of the document; the
    // default handler would throw on invalid UTF-8 in the middle of writing the file.
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

// One failure as one line of the file, its keys in the order the library writes them.
std::string failure_line_json(const Failure& failure, const Classification* classification) {
  // The keys are appended in alphabetical order by hand: file, line, message, outcome, reason,
  // subtest. A new key has to go in at its sorted place. Without a classification a line looks
  // like {"file":"a.c","line":12,"message":"m","subtest":3}.
  std::string out = "{\"file\":";
  append_json_string(out, failure.file);
  out += fmt::format(",\"line\":{},\"message\":", failure.line);
  append_json_string(out, failure.message);
  if (classification) {
    const ClassifiedFailure* entry = classification->of(&failure);
    out += ",\"outcome\":";
    append_json_string(out, words_for(entry ? entry->outcome : Outcome::Fail).json);
    out += ",\"reason\":";
    append_json_string(out, entry ? std::string_view(entry->reason) : std::string_view());
  }
  // In the format string the first pair of braces is the number and the doubled closing brace
  // after it is one literal brace, which ends the object.
  out += fmt::format(",\"subtest\":{}}}", failure.subtest);
  return out;
}

// A test's failures, which are most of a failing run's file: in the document, or left for
// the writer to stream in their place (`deferred`), so that they are never all held as JSON.
struct DeferredFailures {
  // Both pointers refer to objects owned by the report. The classification is null for a test of
  // an earlier attempt, and its failure lines then carry no outcome.
  const TestRecord* test;
  const Classification* classification;
};
using Deferred = std::vector<DeferredFailures>;

// The value that stands for the deferred failures number `index`: a string that, written
// with its key, no other text of the file can spell (quotes within strings are escaped).
std::string deferred_marker(std::size_t index) { return fmt::format("\x01" "deferred {}", index); }
constexpr std::string_view deferred_marker_start = "\"failures\": \"\\u0001deferred ";

// One test; with `classification` (the final attempt) also how its outcomes count.
nlohmann::json test_to_json(const TestRecord& test, const Classification* classification,
                            const TestTriage* triage, const diagnosis::TestDiagnosis* diagnosed,
                            Deferred* deferred) {
  nlohmann::json failures = nlohmann::json::array();
  if (deferred) {
    // The size is taken before the push, so the marker's number is the index the entry gets on the
    // next line.
    failures = deferred_marker(deferred->size());
    deferred->push_back({&test, classification});
  } else {
    for (const Failure& failure : test.failures) {
      failures.push_back(classified_failure_to_json(failure, classification));
    }
  }
  // A test that was not closed has no end time and is given 0.0 seconds. "failure_count" comes
  // from the record and not from the length of "failures", which holds just the failures that were
  // kept.
  nlohmann::json json = {{"number", test.number},
                         {"subtests", test.subtests},
                         {"subtests_reached", test.reached()},
                         {"closed", test.closed},
                         {"reported_failures", test.reported_failures},
                         {"failure_count", test.failure_lines()},
                         {"failures_dropped", test.failures_dropped},
                         {"failures_truncated", test.failures_dropped > 0},
                         {"verdict", words_for(counted_verdict(
                                         test, classification ? classification->test(test)
                                                              : nullptr)).json},
                         {"last_progress", progress_to_json(test.last_progress)},
                         {"time_seconds", test.closed ? test.closed_at - test.started_at : 0.0},
                         {"failures", std::move(failures)}};
  // These keys exist only for tests of the final attempt. There, "triage", "diagnosis" and
  // "unexpected_passes" are null when there is nothing to say, while "outcomes" is left out if the
  // classification has none for the test.
  if (classification) {
    if (const TestOutcomes* outcomes = classification->test(test)) {
      json["outcomes"] = {{"unexpected_failures", outcomes->unexpected},
                          {"expected_failures", outcomes->expected},
                          {"flakes", outcomes->flakes},
                          {"unexpected_passes", outcomes->unexpected_passes}};
    }
    nlohmann::json passes = nullptr;
    for (const UnexpectedPasses& entry : classification->unexpected_passes) {
      // Matched by record address and not by test number, since a number can be reported twice.
      if (entry.record == &test) {
        passes = {{"subtests", subtest_list_text(entry.subtests)}, {"count", entry.count}};
      }
    }
    json["unexpected_passes"] = passes;
    json["triage"] = triage ? triage_to_json(*triage) : nlohmann::json(nullptr);
    json["diagnosis"] =
        diagnosed ? diagnosis::diagnosis_to_json(*diagnosed) : nlohmann::json(nullptr);
  }
  return json;
}

// The GPU the program named: {name, file, faults}, file null for the built-in one, faults the
// fault switches that were on; null when unnamed.
nlohmann::json gpu_to_json(const std::optional<ProgramGpu>& gpu) {
  if (!gpu) return nullptr;
  return {{"name", gpu->name},
          {"file", gpu->file ? nlohmann::json(*gpu->file) : nlohmann::json(nullptr)},
          {"faults", gpu->faults}};
}

// "exit_code" and "signal" are null when the program report does not hold them. The GPU is not
// stored in the report but worked out from the program's output.
nlohmann::json program_to_json(const ProgramReport& program) {
  return {{"command", program.command},
          {"status", program.status},
          {"exit_code", program.exit_code ? nlohmann::json(*program.exit_code) : nlohmann::json(nullptr)},
          {"signal", program.signal ? nlohmann::json(*program.signal) : nlohmann::json(nullptr)},
          {"stopped_by_client", program.stopped_by_client},
          {"gpu", gpu_to_json(program_gpu(program.output))},
          {"output", program.output}};
}

// How the run went: where, when, how it ended and how far the stream got.
void add_run_facts(nlohmann::json& json, const RunReport& report) {
  const RunModel& model = report.model;
  json["format"] = results_format_name;
  json["format_version"] = format_version;
  json["client_version"] = client_version;
  json["address"] = report.address;
  json["connected"] = report.connected;
  json["start_time"] = iso8601_utc(report.started);
  json["duration_seconds"] = report.duration_seconds;
  json["exit_status"] = to_int(report.exit_status);
  json["exit_status_name"] = exit_status_name(report.exit_status);
  json["outcome"] = report.outcome;
  json["complete"] = model.complete();
  json["greeting_seen"] = model.greeting_seen();
  json["closing_seen"] = model.closing_seen();
  json["lines_received"] = model.lines_received();
  if (const auto progress = model.last_progress()) {
    json["last_progress"] = {{"test", model.progress_test()},
                             {"value", *progress},
                             {"hex", fmt::format("{:x}", *progress)}};
  } else {
    json["last_progress"] = nullptr;
  }
  // Left out, not null, when the report has no program.
  if (report.program) json["program"] = program_to_json(*report.program);
}

// What was counted beyond the limits, and the outcomes over the whole run.
void add_counts(nlohmann::json& json, const RunReport& report) {
  const RunModel& model = report.model;
  const Classification& classification = report.classification;
  json["truncated"] = model.truncated();
  json["failures_dropped"] = model.failures_dropped();
  const UnkeptTests& unkept = model.unkept_tests();
  // Written for every run, with a count of 0 when no test went beyond the limit.
  json["tests_beyond_limit"] = {{"limit", model.test_limit()},
                                {"count", unkept.count()},
                                {"failed", unkept.failed},
                                {"open", unkept.open},
                                {"subtests", unkept.subtests},
                                {"failures", unkept.failure_total()}};
  json["counts"] = {{"failures", static_cast<long long>(model.failure_count())},
                    {"unexpected_failures", classification.total(Outcome::Fail)},
                    {"expected_failures", classification.total(Outcome::ExpectedFail)},
                    {"flakes", classification.total(Outcome::Flake)},
                    {"unexpected_passes", classification.total(Outcome::UnexpectedPass)}};
  json["stray_lines_dropped"] = model.stray_lines_dropped();
  const auto& confirmation = report.analysis.confirmation;
  json["replay_confirmation"] =
      confirmation ? nlohmann::json{{"confirmed", confirmation->confirmed},
                                    {"faults", confirmation->faults},
                                    {"line", confirmation->line}}
                   : nlohmann::json(nullptr);
}

// The final attempt's tests, the flakes of earlier ones and the lines that were no report.
void add_tests(nlohmann::json& json, const RunReport& report, Deferred* deferred) {
  const RunAnalysis& analysis = report.analysis;
  nlohmann::json tests = nlohmann::json::array();
  // The loop must refer to the model's own records: their addresses go into the deferred list and
  // are what the triage, diagnosis and classification lookups are given.
  for (const TestRecord& test : report.model.tests()) {
    tests.push_back(test_to_json(test, &report.classification, analysis.triage_of(test),
                                 analysis.diagnosis_of(test), deferred));
  }
  json["tests"] = std::move(tests);
  nlohmann::json flakes = nlohmann::json::array();
  for (const ClassifiedFailure& entry : report.classification.earlier_flakes) {
    // The failure is reached through a pointer with no null check, so every earlier flake must
    // refer to a failure that still exists.
    nlohmann::json item = failure_to_json(*entry.failure);
    item["test"] = entry.test;
    item["attempt"] = entry.attempt;
    item["reason"] = entry.reason;
    flakes.push_back(std::move(item));
  }
  json["flakes_from_earlier_attempts"] = std::move(flakes);
  nlohmann::json stray = nlohmann::json::array();
  for (const StrayLine& line : report.model.stray_lines()) {
    stray.push_back(
        {{"text", line.text}, {"length", line.length}, {"unterminated", line.unterminated}});
  }
  json["stray_lines"] = std::move(stray);
}

// Every attempt; the last one's tests are the top-level "tests".
nlohmann::json attempts_to_json(const RunReport& report, Deferred* deferred) {
  nlohmann::json attempts = nlohmann::json::array();
  for (std::size_t i = 0; i < report.attempts.size(); ++i) {
    const AttemptReport& attempt = report.attempts[i];
    nlohmann::json item = {{"number", i + 1},
                           {"address", attempt.address},
                           {"connected", attempt.connected},
                           {"start_time", iso8601_utc(attempt.started)},
                           {"duration_seconds", attempt.duration_seconds},
                           {"exit_status", to_int(attempt.exit_status)},
                           {"outcome", attempt.outcome},
                           {"complete", attempt.model && attempt.model->complete()}};
    if (attempt.program) item["program"] = program_to_json(*attempt.program);
    // The last attempt is skipped because its tests are already at the top level: of three
    // attempts, items 1 and 2 get "tests" and item 3 does not. An attempt without a model has no
    // "tests" either, and its "complete" is false.
    if (attempt.model && i + 1 < report.attempts.size()) {
      nlohmann::json attempt_tests = nlohmann::json::array();
      for (const TestRecord& test : attempt.model->tests()) {
        attempt_tests.push_back(test_to_json(test, nullptr, nullptr, nullptr, deferred));
      }
      item["tests"] = std::move(attempt_tests);
    }
    attempts.push_back(std::move(item));
  }
  return attempts;
}

// What the run was judged against: the expectations and the baseline.
void add_judged_against(nlohmann::json& json, const RunReport& report) {
  // "expectations" and "baseline" are absent, not null, when the run was judged without them.
  if (!report.expectations_file.empty()) {
    json["expectations"] = {{"file", report.expectations_file},
                            {"entries", report.expectation_entries}};
  }
  if (report.baseline) {
    json["baseline"] = {{"file", report.baseline_file},
                        {"new_failures", keyed_list(report.baseline->new_failures)},
                        {"fixed", keyed_list(report.baseline->fixed)},
                        {"still_failing", keyed_list(report.baseline->still_failing)},
                        {"not_reached", keyed_list(report.baseline->not_reached)},
                        {"diagnosis_changed", diagnosis_changes(report.baseline->diagnosis_changes)}};
  }
}

// The document; its keys are written sorted, whatever order they are added in.
nlohmann::json results_document(const RunReport& report, Deferred* deferred) {
  nlohmann::json json;
  add_run_facts(json, report);
  add_counts(json, report);
  // Final tests take the first marker numbers and earlier attempts the ones after, although
  // "attempts" sorts before "tests" in the text. With two attempts of three tests each, the text
  // has the markers in the order 3, 4, 5, 0, 1, 2.
  add_tests(json, report, deferred);
  json["attempts"] = attempts_to_json(report, deferred);
  add_judged_against(json, report);
  return json;
}

// The file's text: the document with its deferred failures written in their places, one
// failure at a time.
void write_json_text(const RunReport& report, const FileSink& sink) {
  Deferred deferred;
  // Bytes that are not UTF-8 (garbage on the wire) become U+FFFD rather than an exception.
  const auto dump = [](const nlohmann::json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // Only the document without its failures is held as text here. The indent must not be dropped,
  // because the marker search and the indentation below depend on it.
  const std::string text = dump(results_document(report, &deferred), 2);
  // The markers in the order the text has them (its keys are sorted), each with its index.
  std::size_t at = 0;
  // Each search starts after the last marker replaced, and failure lines go straight to the sink,
  // so the text of a failure is never searched for markers.
  for (std::size_t found = text.find(deferred_marker_start); found != std::string::npos;
       found = text.find(deferred_marker_start, at)) {
    const std::size_t digits = found + deferred_marker_start.size();
    const std::size_t end = text.find('"', digits);
    std::size_t index = 0;
    // The digits run from the end of the marker's start to its closing quote; the result picks the
    // test, as the markers do not come in numeric order.
    std::from_chars(text.data() + digits, text.data() + end, index);
    // Only spaces stand between the line start and the key, so their number is the key's depth.
    // For a top-level test the key is at column 6, the failure lines get 8 spaces and the closing
    // bracket 6 again.
    const std::size_t line_start = text.rfind('\n', found) + 1;
    const std::string indent(found - line_start + 2, ' ');
    sink(std::string_view(text).substr(at, found - at));
    sink("\"failures\": [");
    bool first = true;
    for (const Failure& failure : deferred.at(index).test->failures) {
      // The comma goes before every failure but the first, so none is left after the last.
      sink(first ? "\n" : ",\n");
      sink(indent);
      sink(failure_line_json(failure, deferred[index].classification));
      first = false;
    }
    // With no failures nothing was written since the bracket, and the result is [] on one line, as
    // the library writes an empty array.
    if (!first) sink("\n" + indent.substr(2));
    sink("]");
    // Copying resumes after the marker's closing quote, so the comma that follows the value is
    // kept from the document's own text.
    at = end + 1;
  }
  // The rest after the last marker, or the whole document when there was no test to defer.
  sink(std::string_view(text).substr(at));
  sink("\n");
}

}  // namespace

// A null list makes test_to_json put every failure into the tree, so the result holds no markers
// and is complete by itself, at the cost of holding all failures as JSON at once.
nlohmann::json results_to_json(const RunReport& report) { return results_document(report, nullptr); }

bool write_json_results(const std::string& path, const RunReport& report, std::string& error) {
  return write_file_by_parts(
      path, [&report](const FileSink& sink) { write_json_text(report, sink); }, error);
}

}  // namespace tevclient

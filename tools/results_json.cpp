/*
 * Builds one JSON document from a finished run report and writes it as indented text.
 * results_to_json() fills the top level from the final model, its classification and its analysis,
 * while the helpers above it turn tests, failures, triage and program results into nested values.
 * test_to_json() serves the final attempt and the earlier ones alike, but adds outcomes, triage
 * and diagnosis only when it is given a classification. A missing value is null under some keys,
 * while other keys are left out altogether, so a reader has to handle both.
 */
#include "tools/results_json.h"

#include <fmt/format.h>

#include "tools/baseline.h"
#include "tools/classification.h"
#include "tools/command_line.h"
#include "tools/output_files.h"
#include "tools/program_gpu.h"
#include "tools/diagnosis/diagnosis_json.h"
#include "tools/run_analysis.h"
#include "tools/test_verdict.h"
#include "tools/triage.h"

namespace tevclient {
namespace {

constexpr int format_version = 2;

// Holds just the keys that every listed failure shares; callers add "test", "attempt", "outcome"
// or "reason" to the returned object as their list needs.
nlohmann::json failure_to_json(const Failure& failure) {
  return {{"subtest", failure.subtest},
          {"file", failure.file},
          {"line", failure.line},
          {"message", failure.message}};
}

// These failures stand outside a test object, so each carries its test number. Starting from
// array() makes an empty list [] where a default value would be null.
nlohmann::json keyed_list(const std::vector<KeyedFailure>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const KeyedFailure& entry : list) {
    nlohmann::json item = failure_to_json(entry.failure);
    item["test"] = entry.test;
    out.push_back(std::move(item));
  }
  return out;
}

// Zero is a real value and differs from none: 0 gives {"value": 0, "hex": "0"}, no progress gives
// null. The hex text is lowercase with no prefix or padding, so 255 is "ff".
nlohmann::json progress_to_json(std::optional<std::uint32_t> progress) {
  if (!progress) return nullptr;
  return {{"value", *progress}, {"hex", fmt::format("{:x}", *progress)}};
}

nlohmann::json triage_to_json(const TestTriage& triage) {
  nlohmann::json fields = nlohmann::json::array();
  for (const FieldGroup& group : triage.fields) {
    nlohmann::json values = nlohmann::json::array();
    for (const ValueCount& value : group.values) {
      values.push_back({{"value", value.value}, {"count", value.count}});
    }
    fields.push_back({{"field", group.field}, {"counted", group.counted}, {"values", values}});
  }
  // Fields and values above are arrays, which keep the order of the triage. The settings of a
  // combination form an object instead, so the order of its fields is not kept and a field given
  // twice would keep its last value.
  nlohmann::json combinations = nlohmann::json::array();
  for (const Combination& combination : triage.combinations) {
    nlohmann::json settings = nlohmann::json::object();
    for (const auto& [field, value] : combination.settings) settings[field] = value;
    combinations.push_back({{"settings", settings}, {"count", combination.count}});
  }
  return {{"failures", triage.failures},
          {"text", triage_text(triage)},
          {"fields", fields},
          {"combinations", combinations}};
}

// One test; with `classification` (the final attempt) also how its outcomes count.
nlohmann::json test_to_json(const TestRecord& test, const Classification* classification,
                            const TestTriage* triage, const diagnosis::TestDiagnosis* diagnosed) {
  nlohmann::json failures = nlohmann::json::array();
  for (const Failure& failure : test.failures) {
    nlohmann::json item = failure_to_json(failure);
    if (classification) {
      // The lookup takes the address of the failure inside the record, which is why the loop binds
      // by reference; a copy would have a different address. A failure without an entry counts as
      // a plain Fail with an empty reason.
      const ClassifiedFailure* entry = classification->of(&failure);
      item["outcome"] = outcome_name(entry ? entry->outcome : Outcome::Fail);
      item["reason"] = entry ? entry->reason : "";
    }
    failures.push_back(std::move(item));
  }
  // An unclosed test gets a time of 0.0, since there is no closing time to subtract from; one
  // started at 2.0 and closed at 5.5 gets 3.5. "failures_truncated" restates "failures_dropped" as
  // a yes or no. Without a classification the verdict is worked out from the record alone.
  nlohmann::json json = {{"number", test.number},
                         {"subtests", test.subtests},
                         {"subtests_reached", test.reached()},
                         {"closed", test.closed},
                         {"reported_failures", test.reported_failures},
                         {"failure_count", test.failure_lines()},
                         {"failures_dropped", test.failures_dropped},
                         {"failures_truncated", test.failures_dropped > 0},
                         {"verdict", counted_verdict_name(counted_verdict(
                                         test, classification ? classification->test(test.number)
                                                              : nullptr))},
                         {"last_progress", progress_to_json(test.last_progress)},
                         {"time_seconds", test.closed ? test.closed_at - test.started_at : 0.0},
                         {"failures", std::move(failures)}};
  // "outcomes" is left out when the classification has no record of the test, whereas
  // "unexpected_passes", "triage" and "diagnosis" are then still present, as null if there is
  // nothing to tell.
  if (classification) {
    if (const TestOutcomes* outcomes = classification->test(test.number)) {
      json["outcomes"] = {{"unexpected_failures", outcomes->unexpected},
                          {"expected_failures", outcomes->expected},
                          {"flakes", outcomes->flakes},
                          {"unexpected_passes", outcomes->unexpected_passes}};
    }
    nlohmann::json passes = nullptr;
    // Each match replaces the value rather than adding to it, so this relies on at most one entry
    // per test. It gives the subtests themselves, where "outcomes" has only their number.
    for (const UnexpectedPasses& entry : classification->unexpected_passes) {
      if (entry.test == test.number) {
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

// The GPU the program named: {name, file}, file null for the built-in one; null when unnamed.
nlohmann::json gpu_to_json(const std::optional<ProgramGpu>& gpu) {
  if (!gpu) return nullptr;
  return {{"name", gpu->name}, {"file", gpu->file ? nlohmann::json(*gpu->file) : nlohmann::json(nullptr)}};
}

// "exit_code" and "signal" are both present whatever happened, null when unset. The GPU is not
// stored in the report but read out of the program's captured output on each call.
nlohmann::json program_to_json(const ProgramReport& program) {
  return {{"command", program.command},
          {"status", program.status},
          {"exit_code", program.exit_code ? nlohmann::json(*program.exit_code) : nlohmann::json(nullptr)},
          {"signal", program.signal ? nlohmann::json(*program.signal) : nlohmann::json(nullptr)},
          {"stopped_by_client", program.stopped_by_client},
          {"gpu", gpu_to_json(program_gpu(program.output))},
          {"output", program.output}};
}

}  // namespace

// The JSON library sorts object keys by default, so the order of the assignments here does not set
// the order in the file. Arrays do keep the order in which they are filled.
nlohmann::json results_to_json(const RunReport& report) {
  const RunModel& model = report.model;
  // The returned reference may point into `storage`, so that object must live in this scope for as
  // long as `classification` is used. The same goes for `analysis_storage` below.
  Classification storage;
  const Classification& classification = classification_of(report, storage);
  RunAnalysis analysis_storage;
  const RunAnalysis& analysis = analysis_of(report, analysis_storage);
  nlohmann::json json;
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
  // This has the shape progress_to_json() gives, plus the test the value belongs to, because at
  // this level no enclosing test object names it.
  if (const auto progress = model.last_progress()) {
    json["last_progress"] = {{"test", model.progress_test()},
                             {"value", *progress},
                             {"hex", fmt::format("{:x}", *progress)}};
  } else {
    json["last_progress"] = nullptr;
  }
  json["truncated"] = model.truncated();
  json["failures_dropped"] = model.failures_dropped();
  // The first figure comes from the model and the other four from the classification. Unexpected
  // passes are not failures, so the four need not add up to the first.
  json["counts"] = {{"failures", static_cast<long long>(model.failure_count())},
                    {"unexpected_failures", classification.total(Outcome::Fail)},
                    {"expected_failures", classification.total(Outcome::ExpectedFail)},
                    {"flakes", classification.total(Outcome::Flake)},
                    {"unexpected_passes", classification.total(Outcome::UnexpectedPass)}};
  nlohmann::json tests = nlohmann::json::array();
  for (const TestRecord& test : model.tests()) {
    // Triage and diagnosis are looked up by test number; a null result becomes a JSON null in the
    // test.
    tests.push_back(test_to_json(test, &classification, analysis.triage_of(test.number),
                                 analysis.diagnosis_of(test.number)));
  }
  json["tests"] = std::move(tests);
  // These failures come from attempts before the last, so they are listed apart from "tests", each
  // with the attempt it was seen in.
  nlohmann::json flakes = nlohmann::json::array();
  for (const ClassifiedFailure& entry : classification.earlier_flakes) {
    nlohmann::json item = failure_to_json(*entry.failure);
    item["test"] = entry.test;
    item["attempt"] = entry.attempt;
    item["reason"] = entry.reason;
    flakes.push_back(std::move(item));
  }
  json["flakes_from_earlier_attempts"] = std::move(flakes);
  nlohmann::json stray = nlohmann::json::array();
  for (const StrayLine& line : model.stray_lines()) {
    stray.push_back(
        {{"text", line.text}, {"length", line.length}, {"unterminated", line.unterminated}});
  }
  json["stray_lines"] = std::move(stray);
  json["stray_lines_dropped"] = model.stray_lines_dropped();
  // The key is absent when the report has no program, not null.
  if (report.program) json["program"] = program_to_json(*report.program);
  nlohmann::json attempts = nlohmann::json::array();
  for (std::size_t i = 0; i < report.attempts.size(); ++i) {
    const AttemptReport& attempt = report.attempts[i];
    // Attempts are numbered from 1, so index 0 is attempt 1. One without a model is reported as
    // not complete, and the pointer is tested first so that it is not dereferenced.
    nlohmann::json item = {{"number", i + 1},
                           {"address", attempt.address},
                           {"connected", attempt.connected},
                           {"start_time", iso8601_utc(attempt.started)},
                           {"duration_seconds", attempt.duration_seconds},
                           {"exit_status", to_int(attempt.exit_status)},
                           {"outcome", attempt.outcome},
                           {"complete", attempt.model && attempt.model->complete()}};
    if (attempt.program) item["program"] = program_to_json(*attempt.program);
    // The last attempt's tests are the top-level "tests".
    if (attempt.model && i + 1 < report.attempts.size()) {
      // Of three attempts, the first two get a "tests" key, or fewer if one has no model. The null
      // classification leaves their failures without "outcome" and "reason".
      nlohmann::json attempt_tests = nlohmann::json::array();
      for (const TestRecord& test : attempt.model->tests()) {
        attempt_tests.push_back(test_to_json(test, nullptr, nullptr, nullptr));
      }
      item["tests"] = std::move(attempt_tests);
    }
    attempts.push_back(std::move(item));
  }
  json["attempts"] = std::move(attempts);
  // An empty file name means no expectations were used, and the key is then left out; "baseline"
  // below is likewise left out when there is no comparison.
  if (!report.expectations_file.empty()) {
    json["expectations"] = {{"file", report.expectations_file},
                            {"entries", report.expectation_entries}};
  }
  if (report.baseline) {
    json["baseline"] = {{"file", report.baseline_file},
                        {"new_failures", keyed_list(report.baseline->new_failures)},
                        {"fixed", keyed_list(report.baseline->fixed)},
                        {"still_failing", keyed_list(report.baseline->still_failing)},
                        {"not_reached", keyed_list(report.baseline->not_reached)}};
  }
  return json;
}

// The text is complete in memory before write_file_whole() receives it. It is indented by two
// spaces, and valid non-ASCII characters stay as UTF-8 instead of being escaped.
bool write_json_results(const std::string& path, const RunReport& report, std::string& error) {
  // Bytes that are not UTF-8 (garbage on the wire) become U+FFFD rather than an exception.
  const std::string text =
      results_to_json(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return write_file_whole(path, text + "\n", error);
}

}  // namespace tevclient

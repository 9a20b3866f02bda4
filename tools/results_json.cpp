#include "tools/results_json.h"

#include <fmt/format.h>
#include <fstream>

#include "tools/baseline.h"

namespace tevclient {
namespace {

constexpr std::string_view format_name = "tevtest-client results";
constexpr int format_version = 1;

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
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

nlohmann::json results_to_json(const RunReport& report) {
  const RunModel& model = report.model;
  nlohmann::json json;
  json["format"] = format_name;
  json["format_version"] = format_version;
  json["address"] = report.address;
  json["start_time"] = iso8601_utc(report.started);
  json["duration_seconds"] = report.duration_seconds;
  json["exit_status"] = to_int(report.exit_status);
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
  nlohmann::json tests = nlohmann::json::array();
  for (const TestRecord& test : model.tests()) {
    nlohmann::json failures = nlohmann::json::array();
    for (const Failure& failure : test.failures) failures.push_back(failure_to_json(failure));
    tests.push_back({{"number", test.number},
                     {"subtests", test.subtests},
                     {"closed", test.closed},
                     {"reported_failures", test.reported_failures},
                     {"failure_count", failures.size()},
                     {"verdict", verdict_name(test.verdict())},
                     {"time_seconds", test.closed ? test.closed_at - test.started_at : 0.0},
                     {"failures", std::move(failures)}});
  }
  json["tests"] = std::move(tests);
  nlohmann::json stray = nlohmann::json::array();
  for (const StrayLine& line : model.stray_lines()) {
    stray.push_back(
        {{"text", line.text}, {"length", line.length}, {"unterminated", line.unterminated}});
  }
  json["stray_lines"] = std::move(stray);
  json["stray_lines_dropped"] = model.stray_lines_dropped();
  if (report.program) {
    const ProgramReport& program = *report.program;
    json["program"] = {
        {"command", program.command},
        {"status", program.status},
        {"exit_code",
         program.exit_code ? nlohmann::json(*program.exit_code) : nlohmann::json(nullptr)},
        {"signal", program.signal ? nlohmann::json(*program.signal) : nlohmann::json(nullptr)},
        {"stopped_by_client", program.stopped_by_client},
        {"output", program.output}};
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

bool write_json_results(const std::string& path, const RunReport& report, std::string& error) {
  // Bytes that are not UTF-8 (garbage on the wire) become U+FFFD rather than an exception.
  const std::string text =
      results_to_json(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text << '\n';
  file.close();
  if (!file) {
    error = fmt::format("cannot write {}", path);
    return false;
  }
  return true;
}

std::optional<Baseline> baseline_from_json(const nlohmann::json& results, std::string& error) {
  try {
    if (!results.is_object() || results.value("format", "") != format_name) {
      error = "not a tevtest-client results file";
      return std::nullopt;
    }
    Baseline baseline;
    for (const auto& test : results.at("tests")) {
      BaselineTest entry;
      entry.number = test.at("number").get<int>();
      for (const auto& failure : test.at("failures")) {
        entry.failures.push_back(Failure{failure.at("subtest").get<long long>(),
                                         failure.value("file", ""), failure.value("line", 0),
                                         failure.value("message", "")});
      }
      baseline.tests.push_back(std::move(entry));
    }
    return baseline;
  } catch (const nlohmann::json::exception& e) {
    error = fmt::format("malformed results file: {}", e.what());
    return std::nullopt;
  }
}

std::optional<Baseline> read_json_baseline(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = fmt::format("cannot read {}", path);
    return std::nullopt;
  }
  const nlohmann::json results = nlohmann::json::parse(file, nullptr, false);
  if (results.is_discarded()) {
    error = fmt::format("{} is not valid JSON", path);
    return std::nullopt;
  }
  auto baseline = baseline_from_json(results, error);
  if (!baseline) error = fmt::format("{}: {}", path, error);
  return baseline;
}

}  // namespace tevclient

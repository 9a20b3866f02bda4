// The --json file is written in parts, each test's failures one at a time: read back, it is
// the document that results_to_json makes, whatever the text it carries.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

#include "client_process.h"
#include "finished_report.h"
#include "tools/decide/classification.h"
#include "tools/report/results_json.h"
#include "tools/run/run_model.h"
#include "tools/run/run_report.h"

namespace tevclient {
namespace {

RunModel model_with(const std::vector<std::string>& lines) {
  RunModel model;
  for (const std::string& line : lines) model.add_line(line, 0);
  return model;
}

TEST(JsonFileInParts, ReadsBackAsTheDocument) {
  // Text that spells the stand-in for the failures, in a message and in a stray line; an
  // earlier attempt whose failures are written too; a test without failures.
  const std::string spelled = "\"failures\": \"\\u0001deferred 0\"";
  const RunModel earlier = model_with({"Hello world!", "Subtest 4 failed in t.cpp on line 2: old"});
  const RunModel model = model_with(
      {"Hello world!", "Subtest 1 failed in t.cpp on line 9: " + spelled,
       "Subtest 2 failed in t.cpp on line 9: \x01" "deferred 1 \xff", spelled,
       "Test 1 failed (5 subtests, 2 failures)", "Test 2 passed (65 subtests)",
       "Subtest 3 failed in k.cpp on line 4: Konst", "Test 3 failed (4 subtests, 1 failures)",
       "Shutting down..."});
  FinishedReport finished({&earlier, &model}, nullptr);
  RunReport& report = finished.report;
  report.exit_status = ExitStatus::ChecksFailed;
  report.outcome = "failed checks";
  report.attempts.push_back({&earlier, "a", true, {}, 1, ExitStatus::Incomplete, "cut", {}});
  report.attempts.push_back({&model, "a", true, {}, 1, ExitStatus::ChecksFailed, "failed", {}});

  const std::string path = testing_support::scratch_directory() + "/r.json";
  std::string error;
  ASSERT_TRUE(write_json_results(path, report, error)) << error;
  const nlohmann::json read = nlohmann::json::parse(testing_support::read_file(path));
  const nlohmann::json document = nlohmann::json::parse(
      results_to_json(report).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  EXPECT_EQ(read, document);
  ASSERT_EQ(read["tests"][0]["failures"].size(), 2u);
  EXPECT_EQ(read["tests"][0]["failures"][0]["message"], spelled);
  EXPECT_EQ(read["tests"][1]["failures"], nlohmann::json::array());
  EXPECT_EQ(read["tests"][2]["failures"][0]["message"], "Konst");
  EXPECT_EQ(read["attempts"][0]["tests"][0]["failures"][0]["message"], "old");
  EXPECT_EQ(read["stray_lines"][0]["text"], spelled);
}

// A file name or message with a backslash and no quote is escaped like any other: written as
// it is, "C:\temp" would read back with a tab, "\q" would not parse, and a trailing backslash
// would swallow the closing quote.
TEST(JsonFileInParts, ABackslashWithoutAQuoteReadsBack) {
  const std::string file = "C:\\temp\\tev.cpp";
  const std::string messages[] = {"Got \\q", "ends in a backslash \\", "\\n is not a line feed"};
  std::vector<std::string> lines = {"Hello world!"};
  for (int i = 0; i < 3; ++i) {
    lines.push_back("Subtest " + std::to_string(i + 1) + " failed in " + file + " on line 7: " + messages[i]);
  }
  lines.insert(lines.end(), {"Test 1 failed (3 subtests, 3 failures)", "Shutting down..."});
  const RunModel model = model_with(lines);
  FinishedReport finished({&model}, nullptr);
  const std::string path = testing_support::scratch_directory() + "/r.json";
  std::string error;
  ASSERT_TRUE(write_json_results(path, finished.report, error)) << error;
  const nlohmann::json read = nlohmann::json::parse(testing_support::read_file(path));
  ASSERT_EQ(read["tests"][0]["failures"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read["tests"][0]["failures"][i]["file"], file);
    EXPECT_EQ(read["tests"][0]["failures"][i]["message"], messages[i]);
  }
}

}  // namespace
}  // namespace tevclient

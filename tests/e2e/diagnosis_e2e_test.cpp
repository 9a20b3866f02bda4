// The client's diagnosis of runs against a reference GPU made wrong on purpose: each fault
// switch is explained by its own mistake, the random phase's passed checks included.
#include <cstdio>
#include <fstream>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "program_run.h"

namespace {

struct Fault {
  const char* faults;
  int test;  // the test that fails
  std::vector<std::vector<std::string>> explained;  // per group, the mistakes named
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.faults; }

class DiagnosedFault : public ::testing::TestWithParam<Fault> {};

// The random phase is ended after 4096 iterations (the Home button), enough for every
// combiner fault to show and short under the sanitizers.
nlohmann::json RunClient(const std::string& faults, const std::vector<std::string>& options = {})
{
  const std::string json = ::testing::TempDir() + "diagnosis_" + std::to_string(getpid()) + ".json";
  std::vector<std::string> argv = {TEVTEST_CLIENT, "--plain", "--overall-timeout", "600",
                                   "--spawn", TEVTEST_FAULTY_PROGRAM};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--json", json});
  std::vector<std::string> environment = {"TEVTEST_PRESS_HOME_AFTER_SCANS=4095"};
  // No faults: the setting is left out (set, it may not be empty).
  if (!faults.empty())
    environment.push_back("TEVTEST_GPU_FAULTS=" + faults);
  const Command client = RunCommand(argv, environment);
  EXPECT_NE(client.exit_code, -1) << client.out;
  std::ifstream in(json);
  nlohmann::json results = nlohmann::json::parse(in, nullptr, false);
  std::remove(json.c_str());
  return results;
}

TEST_P(DiagnosedFault, IsExplainedByItsOwnMistake)
{
  const Fault& fault = GetParam();
  const nlohmann::json results = RunClient(fault.faults);
  ASSERT_TRUE(results.is_object()) << "no JSON results";
  // The GPU names the faults that were on.
  std::set<std::string> switched_on;
  for (const nlohmann::json& name : results["program"]["gpu"]["faults"]) switched_on.insert(name);
  std::set<std::string> asked;
  for (std::string_view list = fault.faults; !list.empty();) {
    const std::size_t comma = list.find(',');
    asked.emplace(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  EXPECT_EQ(switched_on, asked) << results["program"]["gpu"];
  for (const nlohmann::json& test : results["tests"]) {
    if (test["number"] != fault.test) {
      EXPECT_TRUE(test["diagnosis"].is_null()) << test["diagnosis"];
      continue;
    }
    const nlohmann::json& diagnosis = test["diagnosis"];
    ASSERT_TRUE(diagnosis.is_object()) << test;
    EXPECT_TRUE(diagnosis["passing_known"]);
    EXPECT_EQ(diagnosis["unexplained"], 0) << diagnosis["lines"];
    ASSERT_EQ(diagnosis["explained"].size(), fault.explained.size()) << diagnosis["lines"];
    long long explained = 0;
    for (std::size_t i = 0; i < fault.explained.size(); ++i) {
      const nlohmann::json& group = diagnosis["explained"][i];
      EXPECT_EQ(group["mistakes"], nlohmann::json::array({fault.explained[i]})) << group;
      explained += group["failures"].get<long long>();
    }
    EXPECT_EQ(explained, test["failure_count"].get<long long>());
    EXPECT_GT(explained, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, DiagnosedFault,
    ::testing::Values(
        Fault{"subtract_rounds_like_add", 1, {{"Subtract rounds like Add"}}},
        Fault{"c_not_widened", 1, {{"lerp factor not widened"}}},
        Fault{"konst_three_eighths_off_by_one", 2, {{"konst 3/8 rounds down"}}},
        Fault{"alpha_compare_reads_alpha_inputs", 1, {{"compare reads the alpha inputs"}}},
        // Both at once: the random failures that need the two together, then the ones that
        // either gives alone.
        Fault{"subtract_rounds_like_add,c_not_widened", 1,
              {{"Subtract rounds like Add", "lerp factor not widened"}}}),
    [](const ::testing::TestParamInfo<Fault>& info) {
      std::string name = info.param.faults;
      for (char& c : name)
        if (c == ',')
          c = '_';
      return name;
    });

#ifdef TEVTEST_KONST_MODULE
// The example module passes every stage's d input on: the random phase (d 0) reads 0, what
// the program clears the buffer to, and so do the compare check's second run and some of the
// sweep. That reading is said first and names no mistake: "stage passes d on" would give 0
// there too, but so would a copy that writes nothing. The rest of the sweep fails in ways
// of its own, which no mistake of the table makes.
TEST(DiagnosedModule, TheKonstExampleReadsTheClearedValueWhichNamesNoMistake)
{
  const nlohmann::json results = RunClient("", {"--gpu", TEVTEST_KONST_MODULE});
  ASSERT_TRUE(results.is_object()) << "no JSON results";
  ASSERT_TRUE(results["tests"].is_array() && !results["tests"].empty()) << results;
  const nlohmann::json& test = results["tests"][0];
  long long read_zero = 0, other = 0;
  for (const nlohmann::json& failure : test["failures"]) {
    const std::string message = failure["message"];
    const bool zero = message.rfind("Got 0,", 0) == 0 ||
                      (message.size() > 7 && message.compare(message.size() - 7, 7, ", got 0") == 0);
    (zero ? read_zero : other) += 1;
  }
  const nlohmann::json& diagnosis = test["diagnosis"];
  EXPECT_EQ(diagnosis["constant_reading"]["value"], 0) << diagnosis["lines"];
  EXPECT_EQ(diagnosis["constant_reading"]["failures"], read_zero);
  EXPECT_EQ(diagnosis["set_aside"], read_zero);
  EXPECT_TRUE(diagnosis["explained"].empty()) << diagnosis["lines"];
  EXPECT_EQ(diagnosis["unexplained"], other);
  EXPECT_GT(read_zero, other);
  EXPECT_GT(other, 0);
}
#endif

}  // namespace

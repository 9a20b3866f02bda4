// The client's diagnosis of runs against a reference GPU made wrong on purpose: each fault
// switch is named by its own mistake (alone, or among the alternatives that fit the same
// checks), the random phase's passed checks included, and confirmed by replaying the run into
// the reference GPU with the named mistakes on.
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
  std::set<std::string> mistakes;  // the set named, or one of its alternatives
};

// Whether `alternatives` (a list of lists of names) holds `wanted`.
bool HoldsSet(const nlohmann::json& alternatives, const std::set<std::string>& wanted)
{
  for (const nlohmann::json& one : alternatives) {
    std::set<std::string> names;
    for (const nlohmann::json& name : one) names.insert(name);
    if (names == wanted) return true;
  }
  return false;
}

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.faults; }

class DiagnosedFault : public ::testing::TestWithParam<Fault> {};

// The random phase is ended after 4096 iterations (the Home button), enough for every
// combiner fault to show and short under the sanitizers.
nlohmann::json RunClient(const std::string& faults, const std::vector<std::string>& options = {},
                         const std::vector<std::string>& extra_environment = {})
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
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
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
#ifdef TEVTEST_REPLAY_CONFIRMATION
  // Recorded, and replayed into the reference GPU with the named mistakes' switches on.
  const std::string capture =
      ::testing::TempDir() + "diagnosed_" + std::to_string(getpid()) + ".tevcap";
  const nlohmann::json results = RunClient(fault.faults, {"--capture", capture});
  std::remove(capture.c_str());
  EXPECT_EQ(results["replay_confirmation"]["confirmed"], true) << results["replay_confirmation"];
#else
  const nlohmann::json results = RunClient(fault.faults);
#endif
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
    ASSERT_EQ(diagnosis["explained"].size(), 1u) << diagnosis["lines"];
    const nlohmann::json& explained = diagnosis["explained"][0];
    EXPECT_FALSE(explained["partial"]) << diagnosis["lines"];
    EXPECT_TRUE(HoldsSet(explained["mistakes"], fault.mistakes)) << diagnosis["lines"];
    // Failures that read 0, what the buffer is cleared to, support no mistake; the mistake
    // must give 0 on each of them.
    const long long aside = diagnosis["set_aside"];
    if (aside > 0) {
      EXPECT_TRUE(HoldsSet(diagnosis["consistent_with_constant"]["mistakes"], fault.mistakes))
          << diagnosis["lines"];
    }
    EXPECT_EQ(explained["failures"].get<long long>() + aside, test["failure_count"].get<long long>());
    EXPECT_GT(explained["failures"].get<long long>(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, DiagnosedFault,
    ::testing::Values(
        Fault{"subtract_rounds_like_add", 1, {"Subtract rounds like Add"}},
        Fault{"c_not_widened", 1, {"lerp factor not widened"}},
        Fault{"bias_after_scale", 1, {"bias added after the scale"}},
        Fault{"divide2_rounds_lerp", 1, {"Divide2 rounds the lerp"}},
        Fault{"divide2_halves_rounding_up", 1, {"Divide2 halves rounding up"}},
        Fault{"clamp_ignored", 1, {"clamp ignored"}},
        Fault{"clamp_keeps_negatives", 1, {"clamp keeps negatives"}},
        Fault{"inputs_sign_extended", 1, {"8-bit inputs sign-extended"}},
        Fault{"registers_not_sign_extended", 1, {"11-bit registers not sign-extended"}},
        Fault{"results_wrap", 1, {"results wrap to 11 bits"}},
        Fault{"stage_passes_d_on", 1, {"stage passes d on"}},
        // The compare check's two runs cannot tell these two apart.
        Fault{"alpha_compare_reads_alpha_inputs", 1, {"compare reads the alpha inputs"}},
        Fault{"compare_operands_swapped", 1, {"compare operands swapped"}},
        Fault{"compare_gt_is_greater_or_equal", 1, {"compare GT is greater-or-equal"}},
        Fault{"konst_three_eighths_off_by_one", 2, {"konst 3/8 rounds down"}},
        Fault{"konst_fractions_round_down", 2, {"konst fractions are 255*n/8 rounded down"}},
        Fault{"konst_alpha_whole_colour_reads_red", 2, {"alpha selectors K0..K3 read red"}},
        Fault{"half_is_127", 2, {"Half is 127"}},
        // Two at once: the random failures that need the two together, then the ones that
        // either gives alone.
        Fault{"subtract_rounds_like_add,c_not_widened", 1,
              {"Subtract rounds like Add", "lerp factor not widened"}},
        // Two of different kinds: the arithmetic and the compare.
        Fault{"clamp_ignored,compare_gt_is_greater_or_equal", 1,
              {"clamp ignored", "compare GT is greater-or-equal"}}),
    [](const ::testing::TestParamInfo<Fault>& info) {
      std::string name = info.param.faults;
      for (char& c : name)
        if (c == ',')
          c = '_';
      return name;
    });

// A copy that writes nothing leaves every check reading 0, what the program clears the buffer
// to: said first, as the reading of every check, and no mistake named on it.
TEST(DiagnosedFaultOutsideTheTable, ACopyThatWritesNothingIsTheConstantReading)
{
  const nlohmann::json results = RunClient("efb_copy_writes_nothing");
  ASSERT_TRUE(results.is_object()) << "no JSON results";
  ASSERT_EQ(results["tests"].size(), 2u) << results["tests"];
  for (const nlohmann::json& test : results["tests"]) {
    const nlohmann::json& diagnosis = test["diagnosis"];
    ASSERT_TRUE(diagnosis.is_object()) << test["number"];
    EXPECT_EQ(diagnosis["constant_reading"]["value"], 0);
    EXPECT_TRUE(diagnosis["constant_reading"]["everywhere"]) << diagnosis["lines"];
    EXPECT_EQ(diagnosis["set_aside"], test["failure_count"]);
    EXPECT_TRUE(diagnosis["explained"].empty()) << diagnosis["lines"];
    EXPECT_TRUE(diagnosis["consistent_with_constant"].is_null()) << diagnosis["lines"];
    EXPECT_EQ(diagnosis["unexplained"], 0);
  }
}

// The program's capture reads each byte shifted right by 2 or 3, so the two low bits that a
// 6-bit channel's expansion gets wrong reach no check: the switch fails nothing, and no mistake
// of the table stands for it.
TEST(DiagnosedFaultOutsideTheTable, SixBitChannelsWithoutTheirTopBitsFailNoCheck)
{
  const nlohmann::json results = RunClient("six_bit_expand_without_top_bits");
  ASSERT_TRUE(results.is_object()) << "no JSON results";
  EXPECT_EQ(results["counts"]["failures"], 0) << results["counts"];
  EXPECT_EQ(results["exit_status"], 0);
}

#ifdef TEVTEST_REPLAY_CONFIRMATION
// A recorded run is replayed into the reference GPU with the named mistakes' switches on.
struct Replayed {
  const char* faults;
  bool confirmed;
  const char* line_starts;
};

void PrintTo(const Replayed& replayed, std::ostream* out) { *out << replayed.faults; }

class ConfirmedByReplay : public ::testing::TestWithParam<Replayed> {};

TEST_P(ConfirmedByReplay, SaysWhetherTheNamedMistakesGiveEveryCopy)
{
  const Replayed& c = GetParam();
  const std::string capture =
      ::testing::TempDir() + "confirmed_" + std::to_string(getpid()) + ".tevcap";
  const nlohmann::json results = RunClient(c.faults, {"--capture", capture});
  std::remove(capture.c_str());
  ASSERT_TRUE(results.is_object()) << "no JSON results";
  const nlohmann::json& confirmation = results["replay_confirmation"];
  ASSERT_TRUE(confirmation.is_object()) << results["replay_confirmation"];
  EXPECT_EQ(confirmation["confirmed"], c.confirmed) << confirmation;
  EXPECT_EQ(confirmation["faults"], nlohmann::json::array({"konst_three_eighths_off_by_one"}));
  const std::string line = confirmation["line"];
  EXPECT_TRUE(line.starts_with(c.line_starts)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConfirmedByReplay,
    ::testing::Values(
        Replayed{"konst_three_eighths_off_by_one", true,
                 "confirmed: the reference GPU with \"konst 3/8 rounds down\" gives this GPU's "
                 "output on every copy ("},
        // No check sees the 6-bit channels' low bits, so the diagnosis names the konst mistake
        // alone; the compare check's copies hold those bits, and replay sees them.
        Replayed{"konst_three_eighths_off_by_one,six_bit_expand_without_top_bits", false,
                 "not confirmed: first difference at copy "}),
    [](const ::testing::TestParamInfo<Replayed>& info) {
      return std::string(info.param.confirmed ? "Confirmed" : "NotConfirmed");
    });

// `text` with its quotes escaped, as in an XML attribute (and its apostrophes too, as on the page).
std::string Escaped(const std::string& text, bool apostrophes)
{
  std::string escaped;
  for (const char c : text) {
    escaped += c == '"'                 ? std::string("&quot;")
               : c == '\'' && apostrophes ? std::string("&#39;")
                                          : std::string(1, c);
  }
  return escaped;
}

std::string ReadText(const std::string& path)
{
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The replay's line is the same in the summary, the JSON, JUnit's <failure> message and the
// page, beside the diagnosis; a run that was not recorded says nothing of a replay in any.
TEST(ConfirmedByReplay, IsSaidInEveryResultOnlyWhenTheRunWasRecorded)
{
  const std::string base = ::testing::TempDir() + "said_" + std::to_string(getpid());
  for (const bool recorded : {true, false}) {
    std::vector<std::string> argv = {TEVTEST_CLIENT, "--plain", "--overall-timeout", "600",
                                     "--spawn", TEVTEST_FAULTY_PROGRAM, "--json", base + ".json",
                                     "--junit", base + ".xml", "--html", base + ".html"};
    if (recorded) argv.insert(argv.end(), {"--capture", base + ".tevcap"});
    const Command client = RunCommand(argv, {"TEVTEST_PRESS_HOME_AFTER_SCANS=4095",
                                             "TEVTEST_GPU_FAULTS=konst_three_eighths_off_by_one"});
    EXPECT_EQ(client.exit_code, 1) << client.out;
    const nlohmann::json results = nlohmann::json::parse(ReadText(base + ".json"), nullptr, false);
    ASSERT_TRUE(results.is_object()) << "no JSON results";
    const std::string junit = ReadText(base + ".xml"), page = ReadText(base + ".html");
    ASSERT_NE(junit.find("<failure message=\"2 of 65 subtests failed; consistent with"),
              std::string::npos) << junit;
    ASSERT_NE(page.find("<h2>Diagnosis</h2>"), std::string::npos);
    if (!recorded) {
      ASSERT_TRUE(results.contains("replay_confirmation"));
      EXPECT_TRUE(results["replay_confirmation"].is_null()) << results["replay_confirmation"];
      EXPECT_EQ(client.out.find("Replay"), std::string::npos) << client.out;
      EXPECT_EQ(junit.find("Replay"), std::string::npos);
      EXPECT_EQ(page.find("Replay"), std::string::npos);
      EXPECT_EQ(page.find("replay-confirmation\""), std::string::npos);
      continue;
    }
    std::remove((base + ".tevcap").c_str());
    const std::string line = results["replay_confirmation"]["line"];
    EXPECT_TRUE(line.starts_with("confirmed: the reference GPU with \"konst 3/8 rounds down\" "
                                 "gives this GPU's output on every copy ("))
        << line;
    EXPECT_NE(client.out.find("\n  Replay: " + line + "\nRun time "), std::string::npos) << client.out;
    EXPECT_NE(junit.find("; Replay: " + Escaped(line, false) + "\" type="), std::string::npos) << junit;
    EXPECT_NE(page.find("<strong>Replay:</strong> " + Escaped(line, true) + "</p>"), std::string::npos);
  }
  for (const char* suffix : {".json", ".xml", ".html"}) std::remove((base + suffix).c_str());
}
#endif

#ifdef TEVTEST_KONST_MODULE
// The example module passes every stage's d input on, the capture's stages too: the random
// phase (d 0) reads 0, what the program clears the buffer to, and so do the compare check's
// second run and some of the sweep. That reading is said first and supports no mistake (a
// copy that writes nothing gives it too); the rest of the sweep reads 64 times bits 3..7 of
// each value's low byte, which only a stage that passes d on gives.
TEST(DiagnosedModule, TheKonstExampleIsAStageThatPassesDOn)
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
  EXPECT_TRUE(HoldsSet(diagnosis["consistent_with_constant"]["mistakes"], {"stage passes d on"}))
      << diagnosis["lines"];
  ASSERT_EQ(diagnosis["explained"].size(), 1u) << diagnosis["lines"];
  EXPECT_EQ(diagnosis["explained"][0]["mistakes"],
            nlohmann::json::array({nlohmann::json::array({"stage passes d on"})}));
  EXPECT_EQ(diagnosis["explained"][0]["failures"], other);
  EXPECT_EQ(diagnosis["unexplained"], 0);
  EXPECT_GT(read_zero, other);
  EXPECT_GT(other, 0);
}
#endif

}  // namespace

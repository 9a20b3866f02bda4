// The run names its GPU: a client that spawns the program shows the GPU the program says it
// uses in its end summary, and records it in the JSON, JUnit and HTML files; the built-in
// GPU and a module, each named with its file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

struct NamedGpu {
  const char* name;
  std::string gpu_option;   // the client's --gpu, or empty for the built-in GPU
  std::string gpu_name;     // as the module table names it
  std::string file;         // empty: the built-in GPU
  std::string shown;        // the GPU as the summary, JUnit and HTML show it
  int client_status;
};

void PrintTo(const NamedGpu& c, std::ostream* os) { *os << c.name; }

std::string ReadWhole(const fs::path& path)
{
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class GpuNamed : public ::testing::TestWithParam<NamedGpu> {
protected:
  fs::path dir = fs::temp_directory_path() /
                 ("tevtest_gpu_named_" + std::to_string(getpid()) + "_" + GetParam().name);
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_P(GpuNamed, InTheSummaryAndEveryResultsFile)
{
  const NamedGpu& c = GetParam();
  const fs::path json = dir / "results.json", junit = dir / "results.xml",
                 html = dir / "results.html";
  std::vector<std::string> argv = {TEVTEST_CLIENT, "--plain", "--spawn", TEVTEST_PROGRAM};
  if (!c.gpu_option.empty())
    argv.insert(argv.end(), {"--gpu", c.gpu_option});
  argv.insert(argv.end(), {"--json", json, "--junit", junit, "--html", html});
  const Command client = RunCommand(argv, {"TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  const std::string& summary = client.out;
  ASSERT_NE(client.exit_code, -1) << summary;
  EXPECT_EQ(client.exit_code, c.client_status) << summary;

  // One summary line, after the program's.
  const std::string line = "\nGPU: " + c.shown + "\n";
  const std::size_t at = summary.find(line);
  EXPECT_NE(at, std::string::npos) << summary;
  EXPECT_EQ(summary.find("\nGPU: ", at + 1), std::string::npos) << summary;
  EXPECT_LT(summary.find("\nProgram "), at) << summary;

  nlohmann::json results;
  std::ifstream(json) >> results;
  const nlohmann::json expected_gpu = {
      {"name", c.gpu_name},
      {"file", c.file.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.file)},
      {"faults", nlohmann::json::array()}};
  EXPECT_EQ(results["program"]["gpu"], expected_gpu) << results["program"].dump();

  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(junit.c_str())) << "the JUnit file does not parse";
  const pugi::xpath_node_set gpu_properties =
      document.select_nodes("/testsuites/testsuite/properties/property[@name='gpu']");
  ASSERT_EQ(gpu_properties.size(), 1u) << ReadWhole(junit).substr(0, 2000);
  EXPECT_EQ(std::string(gpu_properties.first().node().attribute("value").value()), c.shown);

  const std::string page = ReadWhole(html);
  EXPECT_NE(page.find("<dt>GPU</dt><dd>" + c.shown + "</dd>"), std::string::npos)
      << page.substr(0, 3000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GpuNamed,
    ::testing::Values(
        NamedGpu{"BuiltIn", "", "reference GPU", "", "reference GPU (built in)", 0},
        // The konst example fails the combiner test's checks.
        NamedGpu{"KonstModule", TEVTEST_KONST_MODULE, "konst GPU (example)", TEVTEST_KONST_MODULE,
                 std::string("konst GPU (example) from ") + TEVTEST_KONST_MODULE, 1}),
    [](const ::testing::TestParamInfo<NamedGpu>& i) { return std::string(i.param.name); });

}  // namespace

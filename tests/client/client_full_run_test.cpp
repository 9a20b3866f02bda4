// The client against the real program, one full run: it spawns the program, follows it to
// the end and leaves results files that parse and hold both tests without failures.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "client_process.h"

namespace {

namespace fs = std::filesystem;
using tevclient::testing_support::ClientRun;
using tevclient::testing_support::run_program;

TEST(ClientFullRun, PassesAndWritesJunitAndJson)
{
  const fs::path dir = fs::temp_directory_path() / ("tevtest-client-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path junit = dir / "results.xml";
  const fs::path json = dir / "results.json";

  // A slow build shortens the random phase (with the program's Home press), see
  // TEVTEST_WHOLE_RUN_ITERATIONS.
  constexpr int kRandomIterations = TEVTEST_WHOLE_RUN_ITERATIONS;
  std::vector<std::string> environment;
  if (kRandomIterations < 61440)
    environment.push_back("TEVTEST_PRESS_HOME_AFTER_SCANS=" + std::to_string(kRandomIterations - 1));
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH,
      {"--spawn", TEVTEST_PROGRAM, "--plain", "--connect-timeout",
       std::to_string(30 * TEVTEST_TIME_FACTOR), "--junit", junit, "--json", json},
      environment);
  EXPECT_EQ(run.status, 0) << run.out << run.err;

  nlohmann::json results;
  std::ifstream(json) >> results;
  ASSERT_TRUE(results.contains("tests")) << results.dump();
  ASSERT_EQ(results["tests"].size(), 2u);
  const long long expected_subtests[2] = {2049 + kRandomIterations, 65};
  for (int i = 0; i < 2; ++i) {
    const auto& test = results["tests"][i];
    EXPECT_EQ(test["number"], i + 1);
    EXPECT_EQ(test["subtests"], expected_subtests[i]);
    EXPECT_EQ(test["verdict"], "passed");
    EXPECT_TRUE(test["failures"].empty());
  }
  // The client picked a port of its own and handed it over in TEVTEST_PORT.
  const std::string address = results["address"];
  EXPECT_TRUE(address.starts_with("127.0.0.1:")) << address;
  EXPECT_NE(address, "127.0.0.1:16784");

  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(junit.c_str())) << "JUnit file does not parse";
  const pugi::xml_node suite = document.select_node("//testsuite").node();
  ASSERT_TRUE(suite);
  int cases = 0;
  for (const pugi::xml_node testcase : suite.children("testcase")) {
    ++cases;
    EXPECT_FALSE(testcase.child("failure")) << testcase.attribute("name").value();
    EXPECT_FALSE(testcase.child("error")) << testcase.attribute("name").value();
  }
  EXPECT_EQ(cases, 2);
  EXPECT_EQ(suite.attribute("failures").as_int(-1), 0);

  fs::remove_all(dir);
}

}  // namespace

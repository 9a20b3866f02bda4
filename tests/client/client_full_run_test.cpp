// The client against the real program, one full run: it spawns the program, follows it to
// the end and leaves results files that parse and hold both tests without failures.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

namespace {

namespace fs = std::filesystem;

TEST(ClientFullRun, PassesAndWritesJunitAndJson)
{
  const fs::path dir = fs::temp_directory_path() / ("tevtest-client-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path junit = dir / "results.xml";
  const fs::path json = dir / "results.json";
  const fs::path output = dir / "client.txt";

  const std::string command = std::string(TEVTEST_CLIENT_PATH) + " --spawn " + TEVTEST_PROGRAM +
                              " --plain --connect-timeout " + std::to_string(30 * TEVTEST_TIME_FACTOR) + " --junit " + junit.string() +
                              " --json " + json.string() + " > " + output.string() + " 2>&1";
  // A slow build shortens the random phase (with the program's Home press), see
  // TEVTEST_WHOLE_RUN_ITERATIONS.
  constexpr int kRandomIterations = TEVTEST_WHOLE_RUN_ITERATIONS;
  if (kRandomIterations < 61440)
    setenv("TEVTEST_PRESS_HOME_AFTER_SCANS", std::to_string(kRandomIterations - 1).c_str(), 1);
  const int status = std::system(command.c_str());
  std::ifstream output_stream(output);
  const std::string client_output((std::istreambuf_iterator<char>(output_stream)), {});
  ASSERT_TRUE(WIFEXITED(status)) << client_output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << client_output;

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

// An unexpected failure among many expected ones is shown and named, not only counted: the
// run of a reference GPU that subtracts wrong, gated by its own expectations less the last
// failure.
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "program_run.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The random phase is ended after 4096 iterations, which fail about twenty checks.
Command RunFaultyClient(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {TEVTEST_CLIENT, "--plain", "--overall-timeout", "600",
                                   "--spawn", TEVTEST_FAULTY_PROGRAM};
  argv.insert(argv.end(), options.begin(), options.end());
  return RunCommand(argv, {"TEVTEST_PRESS_HOME_AFTER_SCANS=4095",
                           "TEVTEST_GPU_FAULTS=subtract_rounds_like_add"});
}

TEST(UnexpectedFirst, TheOneUnknownFailureIsShownAndNamedAmongTheKnown)
{
  const std::string base = ::testing::TempDir() + "unexpected_" + std::to_string(getpid());
  const std::string known = base + ".txt", json = base + ".json";
  RunFaultyClient({"--write-expectations", known, "--json", json});
  const nlohmann::json first = nlohmann::json::parse(ReadAll(json), nullptr, false);
  ASSERT_TRUE(first.is_object());
  const nlohmann::json& failures = first["tests"][0]["failures"];
  ASSERT_GT(failures.size(), 4u) << "too few failures to hide one among them";
  const std::string last = std::to_string(failures.back()["subtest"].get<long long>());

  // The expectations without the last failure's subtest: it ends the last "fail 1" line.
  std::string text = ReadAll(known);
  const std::size_t at = text.rfind("," + last + " ");
  ASSERT_NE(at, std::string::npos) << text;
  text.erase(at, last.size() + 1);
  std::ofstream(known) << text;

  const Command run = RunFaultyClient({"--expectations", known, "--show-failures", "2"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // Two expected failures were shown first; the unexpected one still is, and is named in the
  // summary, before the expected ones are counted.
  EXPECT_NE(run.out.find("\nTest 1 subtest " + last + " failed at "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" failures (1 unexpected: subtest " + last + "; " +
                         std::to_string(failures.size() - 1) + " expected, 0 flakes)\n"),
            std::string::npos)
      << run.out;
  std::remove(known.c_str());
  std::remove(json.c_str());
}

}  // namespace

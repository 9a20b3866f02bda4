// The results files are one list: the command line takes an option for each, --help names
// each, and they are written in the list's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/report/results_writers.h"

namespace tevclient {
namespace {

TEST(ResultsWriters, AreWrittenJsonFirstAndThePageLast) {
  std::vector<std::string> options;
  for (const ResultsWriter& writer : results_writers()) options.emplace_back(writer.option);
  EXPECT_EQ(options, (std::vector<std::string>{"--json", "--junit", "--write-expectations", "--html"}));
}

TEST(ResultsWriters, EachIsAnOptionOfTheCommandLineAndOfTheHelp) {
  const std::string help = help_text();
  for (const ResultsWriter& writer : results_writers()) {
    const std::string option(writer.option);
    SCOPED_TRACE(option);
    std::string error;
    const auto command = parse_command_line({option, "out.file"}, error);
    ASSERT_TRUE(command) << error;
    EXPECT_EQ(command->options.results_files,
              (std::map<std::string, std::string, std::less<>>{{option, "out.file"}}));
    const auto joined = parse_command_line({option + "=other.file"}, error);
    ASSERT_TRUE(joined) << error;
    EXPECT_EQ(joined->options.results_files.at(option), "other.file");
    EXPECT_NE(help.find("\n  " + option + " FILE\n"), std::string::npos);
  }
  // In the help the page comes before the expectations written from the run.
  EXPECT_LT(help.find("  --html FILE"), help.find("  --write-expectations FILE"));
  EXPECT_LT(help.find("  --junit FILE"), help.find("  --html FILE"));
}

TEST(ResultsWriters, TheJsonFileAndThePageHoldEveryFailure) {
  EXPECT_EQ(every_failure_options(" FILE", " or "), "--json FILE or --html FILE");
  EXPECT_EQ(every_failure_options("", " and "), "--json and --html");
  EXPECT_EQ(every_failure_files({}), "");
  EXPECT_EQ(every_failure_files({"r.json"}), "r.json");
  EXPECT_EQ(every_failure_files({"r.json", "r.html"}), "r.json and r.html");
  EXPECT_EQ(every_failure_files({"a", "b", "c"}), "a, b and c");
}

}  // namespace
}  // namespace tevclient

/*
 * Turns argument lists into client options or an error message, and checks both outcomes, mostly
 * from tables of cases run in a loop. The parser returns an empty optional when it refuses the
 * words and puts the reason in a caller's string, so the tests look at the result first and at the
 * text second. The terminal decisions are checked the same way, with the terminal state, TERM and
 * NO_COLOR passed in as plain values, so the outcome does not depend on where the tests run.
 */
#include "tools/command_line.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tools/follow/terminal.h"

namespace tevclient {
namespace {

// Both ends of the range count: 0 and 100000000 are taken, 100000001 is not. The whole text has to
// be the number, so a unit ("5s"), a leading space or a plus sign refuses it, and 1e400 is beyond
// what a double holds.
TEST(CommandLine, SecondsAreFiniteNumbersInRange) {
  const struct {
    const char* text;
    // Empty means refused, which is distinct from the 0.0 that "0" has to give.
    std::optional<double> value;
  } cases[] = {{"0", 0.0},        {"2.5", 2.5},          {".5", 0.5},         {"100000000", 1e8},
               {"1e3", 1000.0},   {"nan", std::nullopt}, {"inf", std::nullopt},
               {"-1", std::nullopt}, {"+1", std::nullopt}, {"1e400", std::nullopt},
               {"100000001", std::nullopt}, {"", std::nullopt}, {"5s", std::nullopt},
               {"infinity", std::nullopt}, {" 1", std::nullopt}};
  // Exact comparison of doubles works here because each accepted value has an exact binary form.
  for (const auto& c : cases) EXPECT_EQ(parse_seconds(c.text), c.value) << c.text;
}

// Clearing the error first lets a test reuse one string for several calls without taking an
// earlier refusal's message for a new one.
std::optional<CommandLine> parse(const std::vector<std::string>& args, std::string& error) {
  error.clear();
  return parse_command_line(args, error);
}

TEST(CommandLine, SpawnTakesTheProgramsArguments) {
  std::string error;
  // A word with a dash after the program still counts as the client's own option unless -- comes
  // before it, so -b is refused.
  const auto command = parse({"--json", "r.json", "--spawn", "emulator", "-b", "--exec"}, error);
  ASSERT_FALSE(command) << "-b is not an option of the client";

  // Plain words after the program go to it, while --json and its file stay with the client even
  // there. After -- each word goes to the program, option or not, so the arguments are game.dol
  // and fast, then -b and --exec=x, in that order.
  const auto words = parse({"--spawn", "emulator", "game.dol", "fast", "--json", "r.json", "--",
                            "-b", "--exec=x"},
                           error);
  ASSERT_TRUE(words) << error;
  EXPECT_EQ(words->options.spawn, "emulator");
  EXPECT_EQ(words->options.spawn_args, (std::vector<std::string>{"game.dol", "fast", "-b", "--exec=x"}));
  EXPECT_EQ(words->options.results_files, (std::map<std::string, std::string, std::less<>>{{"--json", "r.json"}}));
  // game.dol and fast come after --spawn PROGRAM, so neither is taken for the address.
  EXPECT_FALSE(words->options.address_given);

  // A plain word before --spawn is the address.
  const auto with_address = parse({"192.168.1.50:9000", "--spawn=prog"}, error);
  ASSERT_TRUE(with_address) << error;
  EXPECT_EQ(with_address->options.spawn, "prog");
  EXPECT_TRUE(with_address->options.spawn_args.empty());
  EXPECT_TRUE(with_address->options.address_given);
  EXPECT_EQ(with_address->options.address.port, 9000);
}

TEST(CommandLine, GpuNamesTheSpawnedProgramsModule) {
  std::string error;
  const auto command = parse({"--spawn", "build/bin/tevtest", "--gpu", "lib/gpu.so"}, error);
  ASSERT_TRUE(command) << error;
  EXPECT_EQ(command->options.gpu_module, "lib/gpu.so");
  // The file after --gpu belongs to that option and must not slip into the program's arguments.
  EXPECT_TRUE(command->options.spawn_args.empty());
  const auto without = parse({"--spawn", "build/bin/tevtest"}, error);
  ASSERT_TRUE(without) << error;
  EXPECT_FALSE(without->options.gpu_module);
}

TEST(CommandLine, MistakesSayWhatIsAllowed) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--connect-timeout", "nan"},
       "--connect-timeout takes a number of seconds from 0 to 100000000, such as 2.5 (not \"nan\")"},
      {{"--inactivity-timeout=inf"},
       "--inactivity-timeout takes a number of seconds from 0 to 100000000, such as 2.5 (not \"inf\")"},
      {{"--overall-timeout", "1e309"},
       "--overall-timeout takes a number of seconds from 0 to 100000000, such as 2.5 (not \"1e309\")"},
      {{"--retries", "-1"}, "--retries takes a whole number from 0 to 100 (not \"-1\")"},
      {{"--retries", "1.5"}, "--retries takes a whole number from 0 to 100 (not \"1.5\")"},
      {{"a:b:c"}, "not an address: \"a:b:c\" (HOST or HOST:PORT, PORT 1 to 65535; [v6-address]:PORT)"},
      {{"--spawn"}, "--spawn needs a PROGRAM to start"},
      {{"--spawn", "a", "--spawn", "b"}, "--spawn is given twice"},
      {{"--", "x"}, "words after -- are for --spawn PROGRAM, and no --spawn was given"},
      {{"--from-json", "old.json"},
       "--from-json FILE goes with --write-expectations FILE or --baseline FILE"},
      {{"--from-json", "old.json", "--baseline", "a.json", "--expectations", "k.txt"},
       "--from-json FILE goes with --write-expectations FILE or --baseline FILE, not with "
       "--expectations"},
      {{"--gpu", "gpu.so"}, "--gpu FILE goes with --spawn PROGRAM (it sets TEVTEST_GPU for the program)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.args, error)) << c.args[0];
    // The whole message is compared, so any change to its wording has to be made in the table as
    // well.
    EXPECT_EQ(error, c.error);
  }
}

TEST(CommandLine, HelpFitsEightyColumnsWithExamples) {
  const std::string help = help_text();
  std::istringstream lines(help);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_LE(line.size(), 80u) << line;
    // A tab is one byte to the length check above but can fill several columns on screen.
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
  }
  EXPECT_GT(count, 30);
  EXPECT_NE(help.find("Examples:\n  tevtest-client --spawn build/bin/tevtest\n"), std::string::npos);
  for (const char* option : {"--expectations", "--write-expectations", "--html", "--retries",
                             "--junit", "--json", "--baseline", "--from-json", "--version", "--gpu",
                             "TEVTEST_PORT", "NO_COLOR", "  7  usage or file error:"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// The status line needs a terminal, no --plain and a TERM that is set and not "dumb". Colour needs
// all of that and a NO_COLOR that is unset or empty, so "1" turns off the colour but keeps the
// status line.
TEST(Terminal, StatusLineAndColourOnlyWhereTheyBelong) {
  const struct {
    bool terminal;
    bool plain;
    const char* term;
    const char* no_color;
    bool live;
    bool colour;
  } cases[] = {
      {true, false, "xterm-256color", nullptr, true, true},
      {true, false, "xterm", "", true, true},     // an empty NO_COLOR does not count
      {true, false, "xterm", "1", true, false},
      {true, false, "dumb", nullptr, false, false},  // no escape codes at all
      {true, false, nullptr, nullptr, false, false},
      {true, true, "xterm", nullptr, false, false},  // --plain
      {false, false, "xterm", nullptr, false, false},  // a pipe or a file
  };
  for (const auto& c : cases) {
    const OutputKind kind = output_kind(c.terminal, c.plain, c.term, c.no_color);
    EXPECT_EQ(kind.live, c.live) << (c.term ? c.term : "(no TERM)");
    EXPECT_EQ(kind.colour, c.colour) << (c.term ? c.term : "(no TERM)");
  }
  // The first escape code switches to green and the last one resets it, so text printed afterwards
  // keeps its normal colour.
  EXPECT_EQ(coloured("passed", true, true), "\033[32mpassed\033[0m");
  EXPECT_EQ(coloured("FAILED", false, false), "FAILED");
}

}  // namespace
}  // namespace tevclient

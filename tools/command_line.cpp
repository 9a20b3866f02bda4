/*
 * Turns the words of the command line into a CommandLine and writes the help text, both from one
 * table of options. The words are first split between the client and the program it spawns; the
 * client's share then goes through CLI11, and the table's setters store the texts it collected.
 * Rules about options that need or exclude each other are checked last, and only then are the
 * spawned program's words copied into the options. A step that refuses its input returns false
 * with the message in a shared error string, and the steps after it do not run.
 */
#include "tools/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <functional>

#include "tools/follow/connection.h"
#include "tools/report/results_writers.h"
#include "tools/run/exit_status.h"

namespace tevclient {
namespace {

// Both the bound and the number in the message of set_retries, so the two cannot drift apart.
constexpr int most_retries = 100;

constexpr std::string_view usage_and_examples = R"(Usage: tevtest-client [OPTIONS] [HOST[:PORT]]
       tevtest-client [OPTIONS] --spawn PROGRAM [ARGS...] [-- MORE ARGS...]
       tevtest-client compare [OPTIONS] A.json B.json [C.json ...]

Follows a run of the TEV conformance test over its console connection (TCP
port 16784): shows its progress and every failed check as it arrives, ends
with a summary per test, and gives scripts an exit status and results files.

Examples:
  tevtest-client --spawn build/bin/tevtest
      start the program here and follow it
  tevtest-client 192.168.1.50 --junit results.xml --html report.html
      follow a console on the network, write JUnit XML and a page to look at
  tevtest-client --spawn build/bin/tevtest --expectations known.txt
      gate a GPU with known failures: only unexpected outcomes fail the run
  tevtest-client compare before.json after.json --html changes.html
      what regressed and what was fixed between two runs, without a run
      (tevtest-client compare --help lists its options)
)";

constexpr std::string_view closing_notes = R"(A check is known by its test and subtest number: as the program's
rand() is never seeded, subtest n checks the same case in every run.
Colour is used on a terminal unless NO_COLOR is set; TERM=dumb gets plain
lines.
)";

// Takes an option's text into the command line; false after setting `error`.
using Setter = std::function<bool(CommandLine&, const std::string& name, const std::string& text,
                                  std::string& error)>;

// One option: its help, how CLI11 reads it, where its value goes.
struct OptionSpec {
  // options_help prints a heading whenever this differs from the entry before, so the entries of
  // one section must stand next to each other in the table or the heading appears twice.
  std::string_view section;
  std::string_view name;   // "--json"; CLI11 also takes "--json=FILE"
  std::string_view value;  // "FILE"; empty for a flag
  std::string_view help;
  // Returns false only after setting the error text, which parse_command_line hands to its caller
  // as the reason.
  Setter set;  // for a flag: called when it is given
};

// Declared ahead of its definition because path_option, just below, already calls it.
Setter path_into(std::optional<std::string> ClientOptions::*field);

OptionSpec path_option(std::string_view section, std::string_view name, std::string_view help,
                       std::optional<std::string> ClientOptions::*field) {
  return {section, name, "FILE", help, path_into(field)};
}

// The setter holds a pointer to a member, not to an object, so one entry in the static table
// serves whatever CommandLine is being filled. The limits are those of parse_seconds: "0" is
// accepted, "-1" and "5s" are refused.
Setter seconds_into(double ClientOptions::*field) {
  return [field](CommandLine& command, const std::string& name, const std::string& text,
                 std::string& error) {
    const auto value = parse_seconds(text);
    if (!value) {
      error = fmt::format("{} takes a number of seconds from 0 to {:.0f}, such as 2.5 (not \"{}\")",
                          name, longest_seconds, text);
      return false;
    }
    command.options.*field = *value;
    return true;
  };
}

Setter path_into(std::optional<std::string> ClientOptions::*field) {
  return [field](CommandLine& command, const std::string& name, const std::string& text,
                 std::string&) {
    // An empty name (an unset variable) is refused before the run, with the option's name.
    if (text.empty() && !command.options.empty_file_option) command.options.empty_file_option = name;
    // With an empty text the field stays unset and the setter still succeeds; what remains is the
    // name in empty_file_option, which run_client turns into a usage error. Setters run in table
    // order, so with several empty names the one kept is the first in the table, not the first
    // typed.
    if (!text.empty()) command.options.*field = text;
    return true;
  };
}

// A results file: its writer's option, with the file's name.
Setter results_file_into(std::string_view option) {
  // The lambda keeps a view of the option's name, not a copy, and lives as long as the static
  // table. The characters behind a writer's option must therefore last for the whole program.
  return [option](CommandLine& command, const std::string&, const std::string& text, std::string&) {
    if (text.empty() && !command.options.empty_file_option) {
      command.options.empty_file_option = std::string(option);
    }
    if (!text.empty()) command.options.results_files[std::string(option)] = text;
    return true;
  };
}

Setter flag_into(bool CommandLine::*field) {
  return [field](CommandLine& command, const std::string&, const std::string&, std::string&) {
    command.*field = true;
    return true;
  };
}

// Serves both --address and the bare word on the command line; read_options makes sure that at
// most one of them is given.
bool set_address(CommandLine& command, const std::string&, const std::string& text,
                 std::string& error) {
  const auto address = parse_address(text);
  if (!address) {
    error = fmt::format(
        "not an address: \"{}\" (HOST or HOST:PORT, PORT 1 to 65535; [v6-address]:PORT)", text);
    return false;
  }
  command.options.address = *address;
  command.options.address_given = true;
  return true;
}

bool set_retries(CommandLine& command, const std::string&, const std::string& text,
                 std::string& error) {
  // Parsing must consume the whole text: "3" gives 3, while "3x" stops early, "" and "+3" give no
  // number, and a value too large for int reports a range error. "-1" parses but falls to the sign
  // check, and "101" to the upper bound.
  int value = -1;
  const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (rc != std::errc() || end != text.data() + text.size() || value < 0 || value > most_retries) {
    error = fmt::format("--retries takes a whole number from 0 to {} (not \"{}\")", most_retries,
                        text);
    return false;
  }
  command.options.retries = value;
  return true;
}

bool set_show_failures(CommandLine& command, const std::string&, const std::string& text,
                       std::string& error) {
  if (text == "all") {
    // An empty optional means no limit, which is different from 0, where the limit is no lines at
    // all. The field starts at the presenter's default, so it has to be cleared here.
    command.options.show_failures.reset();
    return true;
  }
  long long value = -1;
  const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (rc != std::errc() || end != text.data() + text.size() || value < 0) {
    error = fmt::format("--show-failures takes a whole number from 0 or \"all\" (not \"{}\")",
                        text);
    return false;
  }
  command.options.show_failures = value;
  return true;
}

// Needs a setter of its own because flag_into reaches only the members of CommandLine, and raw is
// a member of its options.
bool set_raw(CommandLine& command, const std::string&, const std::string&, std::string&) {
  command.options.raw = true;
  return true;
}

// --spawn is read before CLI11 (its program's words are not the client's); its entry is
// here for the help.
bool spawn_read_earlier(CommandLine&, const std::string&, const std::string&, std::string&) {
  return true;
}

constexpr std::string_view where = "Where the program is";
constexpr std::string_view counts = "What counts";
constexpr std::string_view files =
    "Results files (checked before the run, written whole or not at all)";
constexpr std::string_view output = "Output";

// An option per results file, in the order of the help.
std::vector<OptionSpec> results_file_options() {
  // Sorts a copy: the order of results_writers() itself is the order in which the client writes
  // the files, and the help's order must not disturb it.
  std::vector<ResultsWriter> writers(results_writers().begin(), results_writers().end());
  std::ranges::sort(writers, {}, &ResultsWriter::help_position);
  std::vector<OptionSpec> options;
  for (const ResultsWriter& writer : writers) {
    options.push_back({files, writer.option, "FILE", writer.help, results_file_into(writer.option)});
  }
  return options;
}

// The options before the results files.
std::vector<OptionSpec> where_and_what_counts() {
  return {
      {where, "--address", "HOST[:PORT]",
       "the program's console (default 127.0.0.1:16784); also given as the first word that is "
       "no option",
       set_address},
      {where, "--spawn", "PROGRAM [ARGS...]",
       "start PROGRAM, follow it, and stop it if the client gives up. ARGS are the words after "
       "PROGRAM up to the next option, and all words after --. Without an address the program "
       "gets TEVTEST_PORT=127.0.0.1:0, listens on a port of its own choosing on loopback and "
       "names it (a program that ignores TEVTEST_PORT, such as an emulator, needs --address "
       "127.0.0.1:16784)",
       spawn_read_earlier},
      path_option(where, "--gpu",
       "with --spawn: the program runs against the GPU module FILE instead of its built-in "
       "reference GPU (it gets TEVTEST_GPU=FILE; see the README)",
       &ClientOptions::gpu_module),
      path_option(where, "--capture",
       "with --spawn: the program records the run into FILE (it gets TEVTEST_CAPTURE=FILE), and "
       "the client replays it into the reference GPU with the fault switches of the mistakes "
       "the diagnosis named, to confirm them",
       &ClientOptions::capture),
      {where, "--connect-timeout", "SECONDS", "keep trying to connect this long (default 10)",
       seconds_into(&ClientOptions::connect_timeout)},
      {where, "--inactivity-timeout", "SECONDS",
       "give up when nothing arrives for this long (default 60; 0: never)",
       seconds_into(&ClientOptions::inactivity_timeout)},
      {where, "--overall-timeout", "SECONDS",
       "give up when everything takes longer than this (default 0: never)",
       seconds_into(&ClientOptions::overall_timeout)},
      {where, "--retries", "N",
       "when a run ends incomplete (a console drops off the network, an emulator crashes), run "
       "it again, up to N more times (default 0)",
       set_retries},
      path_option(counts, "--expectations",
       "known failures and flakes; only unexpected outcomes fail the run (the file format is "
       "described in tools/README.md)",
       &ClientOptions::expectations_file),
      path_option(counts, "--baseline",
       "the --json file of an earlier run; only new failures fail the run",
       &ClientOptions::baseline_file),
  };
}

// The options after the results files.
std::vector<OptionSpec> output_options() {
  // The first entry shares its section with the results files that option_table puts right before
  // it, so it is listed under their heading without a new one. Moving it behind an Output entry
  // would split that section.
  return {
      path_option(files, "--from-json",
       "without a run: with --write-expectations, write the expectations of an earlier --json "
       "file; with --baseline, compare it with the baseline (as compare BASELINE FILE does; "
       "--json, --junit and --html then write the comparison)",
       &ClientOptions::from_json_file),
      {output, "--plain", "", "plain lines even on a terminal (no status line, no colour)",
       flag_into(&CommandLine::plain)},
      {output, "--show-failures", "N|all",
       "show at most N failure lines per test (default 20), then how many more there are and "
       "where they all are; all: every one. The summary, triage and diagnosis are always whole",
       set_show_failures},
      {output, "--raw", "",
       "pass the stream through unchanged, like nc; the summary goes to standard error", set_raw},
      {output, "--version", "", "print the client's version", flag_into(&CommandLine::version)},
      {output, "--help", "", "print this text", flag_into(&CommandLine::help)},
  };
}

// Every option of the client, in the order of the help.
const std::vector<OptionSpec>& option_table() {
  // Built once, on first use, and never changed afterwards, so the reference stays valid and the
  // indexes that read_options relies on stay the same.
  static const std::vector<OptionSpec> table = [] {
    std::vector<OptionSpec> options = where_and_what_counts();
    for (OptionSpec& option : results_file_options()) options.push_back(std::move(option));
    for (OptionSpec& option : output_options()) options.push_back(std::move(option));
    return options;
  }();
  return table;
}

std::string options_help() {
  std::string text;
  std::string_view section;
  for (const OptionSpec& option : option_table()) {
    // The view starts empty, so the first entry gets a heading too. Going from --retries to
    // --expectations, for example, the text changes to "What counts" and a blank line and that
    // heading are printed.
    if (option.section != section) {
      section = option.section;
      text += fmt::format("\n{}:\n", section);
    }
    text += fmt::format("  {}{}{}\n", option.name, option.value.empty() ? "" : " ", option.value);
    text += wrapped("      ", option.help, 79, 6);
  }
  return text;
}

}  // namespace

std::optional<double> parse_seconds(std::string_view text) {
  // std::from_chars would also take "-1", "inf" and "nan"; asking for a digit or a point first
  // keeps them out, as well as leading spaces. ".5" passes and gives 0.5. The cast is needed
  // because std::isdigit is undefined for negative char values.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number followed by anything else, such as "2.5s", is refused because parsing stops before
  // the end of the text.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0 || value > longest_seconds) {
    return std::nullopt;
  }
  return value;
}

// Usage and examples come first, then the options by section, the closing notes and the table of
// exit statuses. The options need no blank line before them, as each section heading starts with
// one.
std::string help_text() {
  return std::string(usage_and_examples) + options_help() + "\n" + std::string(closing_notes) +
         "\n" + exit_status_table();
}

namespace {

// The words of the command line: the client's, and those of the program it spawns.
struct SplitWords {
  std::vector<std::string> client;        // the client's options and the address
  std::vector<std::string> program;       // --spawn PROGRAM and the words after it
  std::vector<std::string> after_dashes;  // every word after --, for the program
  // Once split_words has succeeded, true here guarantees that program holds at least one word and
  // that the first is not empty; parse_command_line takes program[0] on the strength of it.
  bool spawn_given = false;
};

// Words after "--" belong to the spawned program, and so do the words after --spawn PROGRAM
// up to the next option. False after setting `error`.
bool split_words(const std::vector<std::string>& all_args, SplitWords& words, std::string& error) {
  // For example, "--retries 2 --spawn prog a b --json out.json -- --x" leaves --retries, 2, --json
  // and out.json to the client, gives prog, a and b to program, and --x to after_dashes. Once set,
  // this sends everything that follows to the program, even another "--spawn" or "--".
  bool dashes = false;
  for (std::size_t i = 0; i < all_args.size(); ++i) {
    const std::string& arg = all_args[i];
    if (dashes) {
      words.after_dashes.push_back(arg);
    } else if (arg == "--") {
      dashes = true;
    } else if (arg == "--spawn" || arg.starts_with("--spawn=")) {
      if (words.spawn_given) {
        error = "--spawn is given twice";
        return false;
      }
      words.spawn_given = true;
      if (arg != "--spawn") {
        // 8 is the length of "--spawn=", so "--spawn=prog" gives "prog". A bare "--spawn=" gives
        // an empty word, which the check below refuses.
        words.program.push_back(arg.substr(8));
      } else if (i + 1 < all_args.size() && all_args[i + 1] != "--") {
        words.program.push_back(all_args[++i]);
      }
      if (words.program.empty() || words.program[0].empty()) {
        error = "--spawn needs a PROGRAM to start";
        return false;
      }
      // Stops at any word that starts with a dash, "--" included, and leaves it to the outer loop.
      // An argument such as "-v" therefore reaches the program only after "--", and an address
      // typed straight after PROGRAM becomes one of its arguments, not the client's address.
      while (i + 1 < all_args.size() && !all_args[i + 1].starts_with('-')) {
        words.program.push_back(all_args[++i]);
      }
    } else {
      words.client.push_back(arg);
    }
  }
  // A lone "--" with nothing behind it passes even without --spawn, since no word is lost.
  if (!words.after_dashes.empty() && !words.spawn_given) {
    error = "words after -- are for --spawn PROGRAM, and no --spawn was given";
    return false;
  }
  return true;
}

// The client's own words through CLI11 and the table's setters.
bool read_options(const std::vector<std::string>& args, CommandLine& command, std::string& error) {
  CLI::App app("tevtest-client", "tevtest-client");
  // Called without a name, this removes CLI11's built-in help option. Help is then an ordinary
  // flag of the table, and asking for it does not end the parse with an exception.
  app.set_help_flag();
  const auto& table = option_table();
  // CLI11 keeps a reference to each element it is given and writes to it during the parse, so the
  // vector gets its full size here and must not grow. Both vectors run parallel to the table:
  // entry i of each belongs to option i.
  std::vector<std::string> texts(table.size());
  std::vector<CLI::Option*> registered(table.size(), nullptr);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionSpec& option = table[i];
    // Its slot in registered stays null, which is why the loop that calls the setters tests the
    // pointer first.
    if (std::string_view(option.name) == "--spawn") continue;
    // The short form exists only for CLI11; the table, and so the help text, knows the option as
    // --help.
    const std::string name = option.name == "--help" ? "-h,--help" : std::string(option.name);
    registered[i] = option.value.empty() ? app.add_flag(name) : app.add_option(name, texts[i]);
  }
  std::string positional_address;
  CLI::Option* positional = app.add_option("address", positional_address);
  // A second pass, because the positional address is registered after the options and has to exist
  // before --address can exclude it. Giving both is then a parse error, so neither silently
  // overrides the other.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (std::string_view(table[i].name) == "--address") registered[i]->excludes(positional);
  }
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them so
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }
  if (!positional_address.empty() &&
      !set_address(command, "address", positional_address, error)) {
    return false;
  }
  // Nothing but the positional address is stored until CLI11 has accepted all the words. The
  // setters run in table order, whatever order was typed, and the first refusal ends the loop. The
  // count tells an option given an empty text from one not given, so the path setters get to see
  // empty file names.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (registered[i] && registered[i]->count() > 0 &&
        !table[i].set(command, std::string(table[i].name), texts[i], error)) {
      return false;
    }
  }
  return true;
}

// Options that go only with others; false after setting `error`.
bool check_combinations(const CommandLine& command, const SplitWords& words, std::string& error) {
  // Asks words.spawn_given about --spawn, because options.spawn is filled in only after these
  // checks have passed.
  const ClientOptions& options = command.options;
  if (options.from_json_file && !options.results_files.contains("--write-expectations") &&
      !options.baseline_file) {
    error = "--from-json FILE goes with --write-expectations FILE or --baseline FILE";
    return false;
  }
  if (options.from_json_file && options.expectations_file) {
    error = "--from-json FILE goes with --write-expectations FILE or --baseline FILE, not with "
            "--expectations";
    return false;
  }
  if (options.gpu_module && !words.spawn_given) {
    error = "--gpu FILE goes with --spawn PROGRAM (it sets TEVTEST_GPU for the program)";
    return false;
  }
  if (options.capture && !words.spawn_given) {
    error = "--capture FILE goes with --spawn PROGRAM (it sets TEVTEST_CAPTURE for the program)";
    return false;
  }
  return true;
}

}  // namespace

// Returns nothing exactly when a step failed, with the reason in error.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& all_args,
                                              std::string& error) {
  CommandLine command;
  SplitWords words;
  if (!split_words(all_args, words, error) || !read_options(words.client, command, error)) {
    return std::nullopt;
  }
  // Comes before the check of combinations, so that "--help --gpu FILE" still shows the help
  // although --gpu lacks its --spawn. Words that cannot be split or parsed are refused even with
  // --help.
  if (command.help || command.version) return command;
  if (!check_combinations(command, words, error)) return std::nullopt;
  if (words.spawn_given) {
    ClientOptions& options = command.options;
    options.spawn = words.program[0];
    // The words next to PROGRAM come first and those after "--" follow, each in the order typed:
    // "--spawn prog a -- --b" starts prog with a and --b.
    options.spawn_args.assign(words.program.begin() + 1, words.program.end());
    options.spawn_args.insert(options.spawn_args.end(), words.after_dashes.begin(),
                              words.after_dashes.end());
  }
  return command;
}

}  // namespace tevclient

#include "tools/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "tools/exit_status.h"

namespace tevclient {
namespace {

constexpr double longest_seconds = 1e8;  // about three years: as good as no limit
constexpr int most_retries = 100;

constexpr std::string_view usage_and_examples = R"(Usage: tevtest-client [OPTIONS] [HOST[:PORT]]
       tevtest-client [OPTIONS] --spawn PROGRAM [ARGS...] [-- MORE ARGS...]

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

Where the program is:
  HOST[:PORT], --address HOST[:PORT]
      the program's console (default 127.0.0.1:16784)
  --spawn PROGRAM [ARGS...]
      start PROGRAM, follow it, and stop it if the client gives up. ARGS are
      the words after PROGRAM up to the next option, and all words after --.
      Without an address the client picks a free port on 127.0.0.1 and hands
      it to the program in TEVTEST_PORT (a program that ignores it, such as
      an emulator, needs --address 127.0.0.1:16784).
  --gpu FILE
      with --spawn: the program runs against the GPU module FILE instead of
      its built-in reference GPU (it gets TEVTEST_GPU=FILE; see the README)
  --connect-timeout SECONDS
      keep trying to connect this long (default 10)
  --inactivity-timeout SECONDS
      give up when nothing arrives for this long (default 60; 0: never)
  --overall-timeout SECONDS
      give up when everything takes longer than this (default 0: never)
  --retries N
      when a run ends incomplete (a console drops off the network, an
      emulator crashes), run it again, up to N more times (default 0)

What counts:
  --expectations FILE
      known failures and flakes; only unexpected outcomes fail the run
      (the file format is described in tools/README.md)
  --baseline FILE
      the --json file of an earlier run; only new failures fail the run
  A check is known by its test and subtest number: as the program's
  rand() is never seeded, subtest n checks the same case in every run.

Results files (checked before the run, written whole or not at all):
  --json FILE       everything, for scripts and as a later --baseline
  --junit FILE      JUnit XML for CI
  --html FILE       one self-contained page with tables and plots
  --write-expectations FILE
      write this run's failures as an expectations file to start from
  --from-json FILE  with --write-expectations: take the failures from an
                    earlier --json file, without a run

Output:
  --plain     plain lines even on a terminal (no status line, no colour)
  --raw       pass the stream through unchanged, like nc; the summary goes
              to standard error
  --version   print the client's version
  --help      print this text

Colour is used on a terminal unless NO_COLOR is set; TERM=dumb gets plain
lines.
)";

std::string wrapped_status_table() {
  // The table's lines are written to fit 80 columns already.
  return exit_status_table();
}

std::optional<double> checked_seconds(const std::string& name, const std::string& text,
                                      std::string& error) {
  const auto value = parse_seconds(text);
  if (!value) {
    error = fmt::format(
        "{} takes a number of seconds from 0 to {:.0f}, such as 2.5 (not \"{}\")", name,
        longest_seconds, text);
  }
  return value;
}

}  // namespace

std::optional<double> parse_seconds(std::string_view text) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0 || value > longest_seconds) {
    return std::nullopt;
  }
  return value;
}

std::string help_text() { return std::string(usage_and_examples) + "\n" + wrapped_status_table(); }

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& all_args,
                                              std::string& error) {
  CommandLine command;
  ClientOptions& options = command.options;

  // Words after "--" belong to the spawned program, and so do the words after --spawn
  // PROGRAM up to the next option.
  std::vector<std::string> args;
  std::vector<std::string> after_dashes;
  bool dashes = false;
  std::vector<std::string> program_words;
  bool spawn_given = false;
  for (std::size_t i = 0; i < all_args.size(); ++i) {
    const std::string& arg = all_args[i];
    if (dashes) {
      after_dashes.push_back(arg);
    } else if (arg == "--") {
      dashes = true;
    } else if (arg == "--spawn" || arg.starts_with("--spawn=")) {
      if (spawn_given) {
        error = "--spawn is given twice";
        return std::nullopt;
      }
      spawn_given = true;
      if (arg != "--spawn") {
        program_words.push_back(arg.substr(8));
      } else if (i + 1 < all_args.size() && all_args[i + 1] != "--") {
        program_words.push_back(all_args[++i]);
      }
      if (program_words.empty() || program_words[0].empty()) {
        error = "--spawn needs a PROGRAM to start";
        return std::nullopt;
      }
      while (i + 1 < all_args.size() && !all_args[i + 1].starts_with('-')) {
        program_words.push_back(all_args[++i]);
      }
    } else {
      args.push_back(arg);
    }
  }
  if (!after_dashes.empty() && !spawn_given) {
    error = "words after -- are for --spawn PROGRAM, and no --spawn was given";
    return std::nullopt;
  }

  CLI::App app("tevtest-client", "tevtest-client");
  app.set_help_flag();
  app.add_flag("-h,--help", command.help);
  app.add_flag("--version", command.version);
  std::string positional_address, option_address;
  auto* positional = app.add_option("address", positional_address);
  app.add_option("--address", option_address)->excludes(positional);
  std::string connect_timeout, inactivity_timeout, overall_timeout, retries;
  app.add_option("--connect-timeout", connect_timeout);
  app.add_option("--inactivity-timeout", inactivity_timeout);
  app.add_option("--overall-timeout", overall_timeout);
  app.add_option("--retries", retries);
  std::string junit, json, html, baseline, expectations, write_expectations, from_json, gpu;
  app.add_option("--gpu", gpu);
  app.add_option("--junit", junit);
  app.add_option("--json", json);
  app.add_option("--html", html);
  app.add_option("--baseline", baseline);
  app.add_option("--expectations", expectations);
  app.add_option("--write-expectations", write_expectations);
  app.add_option("--from-json", from_json);
  app.add_flag("--raw", options.raw);
  app.add_flag("--plain", command.plain);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them so
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return std::nullopt;
  }
  if (command.help || command.version) return command;

  const std::string address_text = !option_address.empty() ? option_address : positional_address;
  if (!address_text.empty()) {
    const auto address = parse_address(address_text);
    if (!address) {
      error = fmt::format(
          "not an address: \"{}\" (HOST or HOST:PORT, PORT 1 to 65535; [v6-address]:PORT)",
          address_text);
      return std::nullopt;
    }
    options.address = *address;
    options.address_given = true;
  }
  const struct {
    const char* name;
    const std::string& text;
    double& value;
  } timeouts[] = {{"--connect-timeout", connect_timeout, options.connect_timeout},
                  {"--inactivity-timeout", inactivity_timeout, options.inactivity_timeout},
                  {"--overall-timeout", overall_timeout, options.overall_timeout}};
  for (const auto& timeout : timeouts) {
    if (timeout.text.empty()) continue;
    const auto value = checked_seconds(timeout.name, timeout.text, error);
    if (!value) return std::nullopt;
    timeout.value = *value;
  }
  if (!retries.empty()) {
    int value = -1;
    const auto [end, rc] = std::from_chars(retries.data(), retries.data() + retries.size(), value);
    if (rc != std::errc() || end != retries.data() + retries.size() || value < 0 ||
        value > most_retries) {
      error = fmt::format("--retries takes a whole number from 0 to {} (not \"{}\")", most_retries,
                          retries);
      return std::nullopt;
    }
    options.retries = value;
  }
  const auto keep = [](std::optional<std::string>& slot, const std::string& value) {
    if (!value.empty()) slot = value;
  };
  keep(options.junit_file, junit);
  keep(options.json_file, json);
  keep(options.html_file, html);
  keep(options.baseline_file, baseline);
  keep(options.expectations_file, expectations);
  keep(options.write_expectations_file, write_expectations);
  keep(options.from_json_file, from_json);
  if (options.from_json_file && !options.write_expectations_file) {
    error = "--from-json FILE goes with --write-expectations FILE";
    return std::nullopt;
  }
  if (!gpu.empty() && !spawn_given) {
    error = "--gpu FILE goes with --spawn PROGRAM (it sets TEVTEST_GPU for the program)";
    return std::nullopt;
  }
  keep(options.gpu_module, gpu);
  if (spawn_given) {
    options.spawn = program_words[0];
    options.spawn_args.assign(program_words.begin() + 1, program_words.end());
    options.spawn_args.insert(options.spawn_args.end(), after_dashes.begin(), after_dashes.end());
  }
  return command;
}

}  // namespace tevclient

// tevtest-client: follows a run of the TEV conformance test over its console connection.
#include <CLI/CLI.hpp>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/client_app.h"
#include "tools/exit_status.h"

namespace {

constexpr const char* description =
    "Connects to the TEV conformance test's console (TCP port 16784), shows a progress bar\n"
    "for the combiner test's random phase and every failed check as it arrives, and ends\n"
    "with a summary per test and an exit status for scripts.";

constexpr const char* baseline_note =
    "Baseline: --baseline FILE compares this run with the --json file of an earlier run and\n"
    "lists new failures, fixed subtests and those still failing; the exit status then counts\n"
    "new failures only. A failure is known by its test and subtest number, which relies on the\n"
    "program drawing the same random cases in every run (its rand() is never seeded).\n";

int terminal_width() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

int main(int argc, char** argv) {
  using tevclient::ExitStatus;
  tevclient::ClientOptions options;
  CLI::App app(description, "tevtest-client");
  app.footer(std::string("\n") + baseline_note + "\n" + tevclient::exit_status_table());

  std::string address_text = options.address.to_string();
  auto* positional = app.add_option("address", address_text, "The program's console as HOST[:PORT]")
                         ->type_name("HOST[:PORT]")
                         ->capture_default_str();
  app.add_option("--address", address_text, "The same as the positional HOST[:PORT]")
      ->type_name("HOST[:PORT]")
      ->excludes(positional);
  app.add_option("--connect-timeout", options.connect_timeout,
                 "Seconds to keep trying to connect (the program may not be listening yet)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS")
      ->capture_default_str();
  app.add_option("--inactivity-timeout", options.inactivity_timeout,
                 "Give up when nothing arrives for this many seconds (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS")
      ->capture_default_str();
  app.add_option("--overall-timeout", options.overall_timeout,
                 "Give up when the whole run takes longer than this many seconds (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS")
      ->capture_default_str();
  std::string spawn;
  app.add_option("--spawn", spawn,
                 "Start PROGRAM (without arguments), connect to it at the address, report its "
                 "exit status at the end and stop it if the client gives up")
      ->type_name("PROGRAM");
  std::string junit, json, baseline;
  app.add_option("--junit", junit, "Write JUnit XML results to FILE")->type_name("FILE");
  app.add_option("--json", json, "Write JSON results to FILE (usable as a later --baseline)")
      ->type_name("FILE");
  app.add_option("--baseline", baseline, "Compare with the --json FILE of an earlier run")
      ->type_name("FILE");
  app.add_flag("--raw", options.raw,
               "Pass the stream to standard output exactly as it arrives, like nc; the summary "
               "goes to standard error");
  bool plain = false;
  app.add_flag("--plain", plain, "Plain lines even on a terminal (no progress bar)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : tevclient::to_int(ExitStatus::UsageError);
  }

  const auto address = tevclient::parse_address(address_text);
  if (!address) {
    std::cerr << "tevtest-client: not an address (HOST[:PORT]): " << address_text << '\n';
    return tevclient::to_int(ExitStatus::UsageError);
  }
  options.address = *address;
  if (!spawn.empty()) options.spawn = spawn;
  if (!junit.empty()) options.junit_file = junit;
  if (!json.empty()) options.json_file = json;
  if (!baseline.empty()) options.baseline_file = baseline;
  const bool terminal = isatty(STDOUT_FILENO) && !plain;
  options.style = terminal ? tevclient::PresenterStyle::Live : tevclient::PresenterStyle::Plain;
  options.width = terminal ? terminal_width() : 80;

  std::ios::sync_with_stdio(false);
  return tevclient::to_int(tevclient::run_client(options, std::cout, std::cerr));
}

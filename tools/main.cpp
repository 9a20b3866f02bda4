// tevtest-client: follows a run of the TEV conformance test over its console connection.
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <iostream>
#include <unistd.h>

#include "tools/client_app.h"
#include "tools/command_line.h"
#include "tools/compare/compare_command.h"
#include "tools/follow/terminal.h"
#include "tools/run/exit_status.h"

namespace {

int run_compare_command(int argc, char** argv) {
  std::string error;
  const auto options =
      tevclient::parse_compare_command(std::vector<std::string>(argv + 2, argv + argc), error);
  if (!options) {
    std::cerr << "tevtest-client compare: " << error
              << "\n(tevtest-client compare --help lists the options)\n";
    return tevclient::to_int(tevclient::ExitStatus::UsageError);
  }
  if (options->help) {
    std::cout << tevclient::compare_help_text();
    return 0;
  }
  std::ios::sync_with_stdio(false);
  return tevclient::to_int(tevclient::run_compare(*options, std::cout, std::cerr));
}

}  // namespace

int main(int argc, char** argv) {
  using tevclient::ExitStatus;
  std::string error;
  if (argc > 1 && std::string_view(argv[1]) == "compare") return run_compare_command(argc, argv);
  const auto command = tevclient::parse_command_line(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!command) {
    std::cerr << "tevtest-client: " << error << "\n(tevtest-client --help lists the options)\n";
    return tevclient::to_int(ExitStatus::UsageError);
  }
  if (command->help) {
    std::cout << tevclient::help_text();
    return 0;
  }
  if (command->version) {
    std::cout << "tevtest-client " << tevclient::client_version << '\n';
    return 0;
  }
  // A closed standard output (| head) shows up as a failed write, which ends the run quietly.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f) shows up as a failed write (EFBIG), which names the file that
  // did not fit, instead of ending the client before it wrote the others.
  std::signal(SIGXFSZ, SIG_IGN);

  tevclient::ClientOptions options = command->options;
  const auto kind = tevclient::output_kind(isatty(STDOUT_FILENO), command->plain,
                                           std::getenv("TERM"), std::getenv("NO_COLOR"));
  options.style = kind.live ? tevclient::PresenterStyle::Live : tevclient::PresenterStyle::Plain;
  options.colour = kind.colour;
  if (kind.live) {
    options.width = tevclient::terminal_width(STDOUT_FILENO);
    options.width_source = [] { return tevclient::terminal_width(STDOUT_FILENO); };
  }
  std::ios::sync_with_stdio(false);
  return tevclient::to_int(tevclient::run_client(options, std::cout, std::cerr));
}

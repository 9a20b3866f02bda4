// One run of the client: connect (or start the program), follow the stream, decide, report.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "tools/address.h"
#include "tools/exit_status.h"
#include "tools/presenter.h"

namespace tevclient {

struct ClientOptions {
  Address address{"127.0.0.1", default_port};
  double connect_timeout = 10;     // seconds
  double inactivity_timeout = 60;  // seconds, 0 = none
  double overall_timeout = 0;      // seconds, 0 = none
  double exit_grace = 10;          // seconds a spawned program gets to exit after the stream
  std::optional<std::string> spawn;
  std::optional<std::string> junit_file;
  std::optional<std::string> json_file;
  std::optional<std::string> baseline_file;
  bool raw = false;
  PresenterStyle style = PresenterStyle::Plain;
  int width = 80;
};

// `out` gets the presentation (with --raw: the stream itself), `err` the client's problems
// and, with --raw, the end summary.
ExitStatus run_client(const ClientOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tevclient

// One run of the client: connect (or start the program), follow the stream, decide, report.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/address.h"
#include "tools/exit_status.h"
#include "tools/presenter.h"
#include "tools/run_model.h"

namespace tevclient {

struct ClientOptions {
  Address address{"127.0.0.1", default_port};
  bool address_given = false;      // on the command line (else --spawn picks a free port)
  double connect_timeout = 10;     // seconds
  double inactivity_timeout = 60;  // seconds, 0 = none
  double overall_timeout = 0;      // seconds, 0 = none, for all attempts together
  double exit_grace = 10;          // seconds a spawned program gets to exit after the stream
  int retries = 0;                 // further attempts after a run that ended incomplete
  std::optional<std::string> spawn;
  std::vector<std::string> spawn_args;
  std::optional<std::string> gpu_module;  // with spawn: TEVTEST_GPU for the program
  std::optional<std::string> junit_file;
  std::optional<std::string> json_file;
  std::optional<std::string> html_file;
  std::optional<std::string> baseline_file;
  std::optional<std::string> expectations_file;
  std::optional<std::string> write_expectations_file;
  std::optional<std::string> from_json_file;  // write expectations from it instead of a run
  bool raw = false;
  // Failure lines shown per test in the log (nothing: all of them).
  std::optional<long long> show_failures = Presenter::default_failures_shown;
  PresenterStyle style = PresenterStyle::Plain;
  int width = 80;
  std::function<int()> width_source;  // the terminal's width now (follows resizes)
  bool colour = false;
};

// What an attempt leaves for the next one to keep, so that all attempts together stay
// within one run's limits.
KeepLimits limits_left(KeepLimits limits, const RunModel& model);

// `out` gets the presentation (with --raw: the stream itself), `err` the client's problems
// and, with --raw, the end summary.
ExitStatus run_client(const ClientOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tevclient

// One attempt at a run: start the program (--spawn), connect, follow the stream to its end,
// and see the program off. --retries makes several.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tools/client_app.h"
#include "tools/connection.h"
#include "tools/exit_status.h"
#include "tools/presenter.h"
#include "tools/run_model.h"
#include "tools/run_report.h"

namespace tevclient {

struct Attempt {
  explicit Attempt(KeepLimits limits) : model(limits) {}

  RunModel model;
  RunEnd end;            // checks_failed and file_error are decided later, for the whole run
  std::string outcome;   // how the stream ended when that decides; empty: by the checks
  std::optional<ProgramReport> program;
  std::string address;
  bool connected = false;
  std::chrono::system_clock::time_point started;
  double duration_seconds = 0;
  // Ended incomplete in a way that another attempt may mend.
  bool retryable = false;
  bool output_closed = false;
};

struct AttemptSetup {
  const ClientOptions& options;
  Presenter& presenter;
  std::ostream& out;  // the presentation, or with --raw the stream itself
  std::ostream& err;
  Clock::time_point overall_deadline;
  KeepLimits limits;
};

std::unique_ptr<Attempt> run_attempt(const AttemptSetup& setup);

// A TCP port on 127.0.0.1 that nobody listens on now, for a spawned program; 0 if none.
std::uint16_t free_loopback_port();

}  // namespace tevclient

// Runs the tevtest-client executable for the tests and collects what it printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tevclient::testing_support {

struct ClientRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs `program` with `args` and the environment plus `extra_env` ("NAME=value").
ClientRun run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env = {});

// Runs `program` with its standard output into a pipe whose reading end is closed after the
// first `keep_bytes` bytes arrived, as `| head -c N` does; `out` holds those bytes.
ClientRun run_program_closing_output(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::string>& extra_env,
                                     std::size_t keep_bytes);

// Runs `program` and sends it `signal` once `ready` returns true (asked every millisecond) or
// after `give_up_ms`; `seconds_after_signal` is how long it took to end after the signal.
struct SignalledRun {
  ClientRun run;
  double seconds_after_signal = 0;
};
SignalledRun run_program_signalled(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& extra_env,
                                   const std::function<bool()>& ready, int signal,
                                   int give_up_ms = 10000);

// A fresh empty directory for one test's files.
std::string scratch_directory();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

}  // namespace tevclient::testing_support

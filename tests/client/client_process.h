// Runs the tevtest-client executable for the tests and collects what it printed.
#pragma once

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

// A fresh empty directory for one test's files.
std::string scratch_directory();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

}  // namespace tevclient::testing_support

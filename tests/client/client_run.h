// Runs the built tevtest-client (TEVTEST_CLIENT_PATH, set by the test targets that start it)
// with a safety net: a client that hangs fails its test instead of the whole suite.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "client_process.h"

namespace tevclient::testing_support {

inline ClientRun run_client(std::vector<std::string> args) {
  if (std::find(args.begin(), args.end(), "--overall-timeout") == args.end()) {
    args.insert(args.end(), {"--overall-timeout", std::to_string(20 * TEVTEST_TIME_FACTOR)});
  }
  return run_program(TEVTEST_CLIENT_PATH, args);
}

}  // namespace tevclient::testing_support

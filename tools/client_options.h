// Everything the command line decides for one run of the client.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tools/follow/attempt.h"
#include "tools/follow/presenter.h"

namespace tevclient {

struct ClientOptions : FollowOptions {
  int retries = 0;  // further attempts after a run that ended incomplete
  std::optional<std::string> baseline_file;
  std::optional<std::string> expectations_file;
  // The results files asked for: the option of each one's writer ("--json") and its path.
  std::map<std::string, std::string, std::less<>> results_files;
  std::optional<std::string> from_json_file;  // write expectations from it instead of a run
  // The first option given an empty file name (an unset variable: --json "$OUT"), refused
  // before the run.
  std::optional<std::string> empty_file_option;
  // Failure lines shown per test in the log (nothing: all of them).
  std::optional<long long> show_failures = Presenter::default_failures_shown;
  PresenterStyle style = PresenterStyle::Plain;
  int width = 80;
  std::function<int()> width_source;  // the terminal's width now (follows resizes)
  bool colour = false;
};

}  // namespace tevclient

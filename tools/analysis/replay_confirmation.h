// Replay confirmation: when the run was recorded (TEVTEST_CAPTURE), the client replays the
// recording into the reference GPU with the fault switches of the mistakes the diagnosis named
// switched on (tevtest-replay, with libtevtest_gpu_reference_faults.so), and says whether that
// GPU gives this GPU's output on every copy, passing checks too:
//     confirmed: the reference GPU with "konst 3/8 rounds down" gives this GPU's output on every copy (127,043)
//     not confirmed: first difference at copy 4097 (test 1, after "progress: 0", ...)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/analysis/diagnosis/diagnosis.h"

namespace tevclient {

struct ReplayConfirmation {
  bool confirmed = false;
  std::vector<std::string> faults;  // the switches replayed with
  std::string line;                 // "confirmed: ...", "not confirmed: ...", "no replay: ..."
  bool cut_short = false;           // an interrupt or the deadline ended it (tevtest-replay stopped)
};

// Asked while tevtest-replay runs: why to stop it now ("interrupted", ...), or empty.
using ReplayStop = std::function<std::string()>;

// The fault switches of the mistakes named, and their names as the diagnosis writes them: one
// entry per choice among the alternatives of each test (at most 9), of mistakes of the table
// alone. None when a test's failures are not all explained by such mistakes (a deviation, a
// part, failures left to a constant reading no mistake gives), with why in `why`.
struct NamedSwitches {
  std::vector<std::string> faults;
  std::string names;  // "\"A\" + \"B\""
};
std::vector<NamedSwitches> named_switches(const std::vector<diagnosis::TestDiagnosis>& run,
                                          std::string& why);

// The words for what tevtest-replay printed and its exit status.
ReplayConfirmation read_replay_result(const NamedSwitches& named, const std::string& output,
                                      int exit_code);

// Replays `capture` with `replay` into `module` with the named switches on (each choice among
// alternatives in turn; the first confirmed is named, with the others confirmed as well), or
// says why not. When `stop` gives a reason, none is begun or the one running is stopped
// (within a second), and the result is cut short.
ReplayConfirmation confirm_by_replay(const std::vector<diagnosis::TestDiagnosis>& run,
                                     const std::string& capture, const std::string& replay,
                                     const std::string& module, const ReplayStop& stop);

}  // namespace tevclient

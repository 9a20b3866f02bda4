// The host's guard around a GPU module: every call into the module runs with a "call in
// progress" marker, so that
//   - a crash inside the module (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) prints one line
//     naming the module and the call before the process ends by the signal;
//   - a call that does not return within the timeout prints one line naming the module and the
//     call, and ends the process with the status the host chose;
//   - a module that ends the process itself (exit, _exit, _Exit, quick_exit) inside a call or
//     on its own thread prints one line naming the module, the call and the status it gave, and
//     the process ends with the host's status for that instead (process_end_guard.cpp);
//   - the module's interrupts are checked against the boundary's rules: raised after destroy
//     (dropped) or by a thread the rules forbid (passed on), each reported once;
//   - the table's answers are checked where they are given: a create that fails and a
//     threading() value other than the two end the process with status 2.
// Used by the console stand-in (TEVTEST_GPU) and tevtest-replay (--gpu).
#pragma once

#include <tevtest/gpu_device.h>

#include <memory>
#include <string>

namespace tevhost {

namespace guard {
class CallMark;
}

struct GpuGuardOptions {
  unsigned timeout_seconds = 0;  // a call longer than this ends the process; 0: no limit
  int timeout_status = 3;        // the exit status it ends with
  std::string file_prefix;       // put before a module's path in messages ("TEVTEST_GPU=")
  int module_end_status = 3;     // the status when a module ends the process itself
  // Written to standard output before that end (a literal), or nullptr.
  const char* module_end_note = nullptr;
};

// Installs the crash reporting and starts the call watchdog. Once per process, before the
// module is loaded (so that its loading is covered); later calls change nothing.
void StartGpuGuard(const GpuGuardOptions& options);

// A table with `module`'s operations, each run inside the guard; `path` names the module's
// file in messages. The table lives until the process ends.
const tevtest_gpu_module* GuardGpuModule(const tevtest_gpu_module* module, const std::string& path);

// Marks the loading of the module file `path` (dlopen, its constructors and its entry point)
// as the call in progress while it lives.
class GpuLoadingMark {
 public:
  explicit GpuLoadingMark(const std::string& path);
  ~GpuLoadingMark();
  GpuLoadingMark(const GpuLoadingMark&) = delete;
  GpuLoadingMark& operator=(const GpuLoadingMark&) = delete;

 private:
  std::unique_ptr<guard::CallMark> mark_;
};

// Whether some thread is inside a call into a guarded module now (its watchdog, not the
// host's, then tells of a GPU that stopped).
bool GpuCallInProgress();

}  // namespace tevhost

// A module that ends the process: exit, _Exit, _exit and quick_exit are defined here, in the
// executable, and exported, so that a loaded module's calls to them come here first (a
// module's abort is a SIGABRT, which the crash report names). Called by the module inside a
// call from the host, or on its own thread, the end is no outcome of the GPU's: one line names
// the module, the call and how it ended the process, and the process ends with the host's
// status for it. Every other caller (the program, the host, a module while it loads, as the
// fault switch's `list` does) goes on to the C library's function. An exit handler catches
// the C library's own calls of its exit.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gpu_call_guard.h"
#include "gpu_call_marks.h"

#if TEVTEST_GPU_MODULES

namespace tevhost::guard {
namespace {

using ExitFunction = void (*)(int);

std::atomic<int> module_end_status{3};
std::atomic<const char*> module_end_note{nullptr};

constexpr unsigned kMaxModuleFiles = 16;
std::array<std::atomic<const void*>, kMaxModuleFiles> module_file_bases{};
std::atomic<unsigned> module_files{0};

// The C library's own function, the next definition after the executable's.
[[noreturn]] void CallNext(const char* name, int status) {
  auto next = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, name));
  if (next != nullptr) next(status);
  for (;;) ::syscall(SYS_exit_group, status);
}

bool InModuleFile(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return false;
  const unsigned n = std::min(module_files.load(std::memory_order_acquire), kMaxModuleFiles);
  for (unsigned i = 0; i < n; ++i)
    if (module_file_bases[i].load(std::memory_order_relaxed) == info.dli_fbase) return true;
  return false;
}

// Who ends the process: a module inside a call from the host, or a module's own thread (a
// thread outside every call whose caller lies in a module's file). Null for anyone else.
const char* EndingModule(const void* caller, const char*& call) {
  const Mark mark = CurrentMark();
  if (mark.call != nullptr && mark.call != kLoading) {
    call = mark.call;
    return mark.who;
  }
  call = nullptr;
  const char* own = OwnThreadGpu();
  if (mark.call == nullptr && !IsHostThread() && own != nullptr && InModuleFile(caller)) return own;
  return nullptr;
}

// `how` says how it ended the process: "exit(0)".
[[noreturn]] void ModuleEnded(const char* who, const char* call, const std::string& how) {
  const int ending = module_end_status.load(std::memory_order_relaxed);
  if (call != nullptr)
    std::fprintf(stderr, "%s: %s ended the process with %s in %s", ProgramName(), who,
                 how.c_str(), call);
  else
    std::fprintf(stderr, "%s: %s ended the process with %s on a thread outside every call "
                 "from the host (presumably its own)", ProgramName(), who, how.c_str());
  std::fprintf(stderr, ", which gives no outcome; ending with status %d\n", ending);
  std::fflush(stderr);
  if (const char* note = module_end_note.load(std::memory_order_relaxed); note != nullptr) {
    std::fputs(note, stdout);
    std::fflush(stdout);
  }
  EndProcessNow(ending);
}

[[noreturn]] void Ended(const char* name, const void* caller, int status) {
  const char* call = nullptr;
  if (const char* who = EndingModule(caller, call); who != nullptr)
    ModuleEnded(who, call, std::string(name) + "(" + std::to_string(status) + ")");
  CallNext(name, status);
}

// The C library's exit reached past the definition here: a function of the library that ends
// the process itself (error(), err()) calls it directly. Its exit handlers then run, and this
// one, armed once a module has had FIFO bytes, runs before the host's own ones, which would
// call into the module still inside its call.
void ExitHandler() {
  const Mark mark = CurrentMark();
  if (mark.call != nullptr && mark.call != kLoading)
    ModuleEnded(mark.who, mark.call, "a C library function that calls exit");
}

}  // namespace

void ArmExitHandler() {
  static std::atomic<bool> armed{false};
  if (armed.load(std::memory_order_relaxed) || armed.exchange(true)) return;
  std::atexit(ExitHandler);
}

void EndProcessNow(int status) { CallNext("_exit", status); }

void SetModuleEndStatus(int status, const char* note) {
  module_end_status.store(status, std::memory_order_relaxed);
  module_end_note.store(note, std::memory_order_relaxed);
}

void AddModuleFile(const void* address_inside) {
  Dl_info info{};
  if (address_inside == nullptr || dladdr(address_inside, &info) == 0) return;
  const unsigned i = module_files.load(std::memory_order_relaxed);
  if (i >= kMaxModuleFiles) return;
  module_file_bases[i].store(info.dli_fbase, std::memory_order_relaxed);
  module_files.store(i + 1, std::memory_order_release);
}

}  // namespace tevhost::guard

// The definitions a module's calls find first (the build exports them from the executable).
extern "C" {
[[noreturn]] void exit(int status) noexcept {
  tevhost::guard::Ended("exit", __builtin_return_address(0), status);
}
[[noreturn]] void _Exit(int status) noexcept {
  tevhost::guard::Ended("_Exit", __builtin_return_address(0), status);
}
[[noreturn]] void _exit(int status) {
  tevhost::guard::Ended("_exit", __builtin_return_address(0), status);
}
[[noreturn]] void quick_exit(int status) noexcept {
  tevhost::guard::Ended("quick_exit", __builtin_return_address(0), status);
}
}

#else  // linked statically: no module can be loaded, and the C library's functions stay

namespace tevhost::guard {
void EndProcessNow(int status) { std::_Exit(status); }
void ArmExitHandler() {}
void SetModuleEndStatus(int, const char*) {}
void AddModuleFile(const void*) {}
}  // namespace tevhost::guard

#endif

#include "gpu_call_guard.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu_call_marks.h"

namespace tevhost {
namespace guard {
namespace {

// One per thread that calls into a module, read by the watchdog. Only its thread writes it.
struct CallSlot {
  std::atomic<const char*> who{nullptr};
  std::atomic<const char*> call{nullptr};
  std::atomic<uint64_t> serial{0};  // calls begun, so that a new call is not taken for the old
};
constexpr unsigned kSlots = 64;  // threads watched; more are marked but not timed
std::array<CallSlot, kSlots> call_slots;
std::atomic<unsigned> call_slots_taken{0};

thread_local Mark this_mark;
thread_local CallSlot* this_slot = nullptr;
thread_local bool this_thread_called = false;

std::atomic<const char*> own_thread_gpu{nullptr};
// Function statics: the stand-in loads its module while the program's statics are set up.
std::string& FilePrefixText() {
  static auto* prefix = new std::string;  // leaked: read by late messages
  return *prefix;
}

CallSlot* TakeSlot() {
  const unsigned i = call_slots_taken.fetch_add(1, std::memory_order_relaxed);
  return i < kSlots ? &call_slots[i] : nullptr;
}

void Publish(const Mark& mark) {
  if (this_slot == nullptr) return;
  if (mark.call != nullptr) {
    this_slot->serial.store(this_slot->serial.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
    this_slot->who.store(mark.who, std::memory_order_relaxed);
  }
  this_slot->call.store(mark.call, std::memory_order_release);
}

}  // namespace

CallMark::CallMark(const char* who, const char* call) : outer_(this_mark) {
  if (!this_thread_called) {
    this_thread_called = true;
    this_slot = TakeSlot();
  }
  this_mark = Mark{who, call};
  Publish(this_mark);
}

CallMark::~CallMark() {
  this_mark = outer_;
  Publish(outer_);
}

Mark CurrentMark() { return this_mark; }
bool IsHostThread() { return this_thread_called; }
void SetOwnThreadGpu(const char* who) { own_thread_gpu.store(who, std::memory_order_release); }
const char* OwnThreadGpu() { return own_thread_gpu.load(std::memory_order_acquire); }
const char* ProgramName() { return program_invocation_short_name; }
const char* FilePrefix() { return FilePrefixText().c_str(); }

void RefuseGpu(const char* who, const char* what) {
  std::fprintf(stderr, "%s: %s %s\n", ProgramName(), who, what);
  std::fflush(stderr);
  EndProcessNow(2);  // a GPU thread may still run: no destructors
}

namespace {

// --- A call that does not return ---------------------------------------------------------

[[noreturn]] void ReportHang(const char* who, const char* call, unsigned seconds, int status) {
  if (call == kLoading)
    std::fprintf(stderr, "%s: %s has not finished loading in %u s", ProgramName(), who, seconds);
  else
    std::fprintf(stderr, "%s: %s has not returned from %s in %u s", ProgramName(), who, call,
                 seconds);
  std::fprintf(stderr, "; ending (TEVTEST_GPU_TIMEOUT=0 waits for ever)\n");
  std::fflush(stderr);
  EndProcessNow(status);
}

void WatchCalls(unsigned seconds, int status) {
  using Clock = std::chrono::steady_clock;
  struct Seen {
    const char* call = nullptr;
    uint64_t serial = 0;
    Clock::time_point since;
  };
  std::array<Seen, kSlots> seen{};
  const auto limit = std::chrono::seconds(seconds);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const unsigned used = std::min(call_slots_taken.load(std::memory_order_relaxed), kSlots);
    const Clock::time_point now = Clock::now();
    for (unsigned i = 0; i < used; ++i) {
      const char* call = call_slots[i].call.load(std::memory_order_acquire);
      const uint64_t serial = call_slots[i].serial.load(std::memory_order_relaxed);
      if (call == nullptr) {
        seen[i].call = nullptr;
        continue;
      }
      if (call != seen[i].call || serial != seen[i].serial) {
        seen[i] = Seen{call, serial, now};
        continue;
      }
      if (now - seen[i].since >= limit)
        ReportHang(call_slots[i].who.load(std::memory_order_relaxed), call, seconds, status);
    }
  }
}

// --- A crash inside a call ---------------------------------------------------------------

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_actions[std::size(kCrashSignals)];

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "a signal";
  }
}

// Async-signal-safe: appends to a buffer on the stack, one write(2).
// A line too long for it (a module's name may be of any length) is cut, and still ends.
struct Line {
  char text[1024];
  size_t size = 0;
  Line& operator<<(const char* s) {
    while (s != nullptr && *s != '\0' && size < sizeof text - 1) text[size++] = *s++;
    return *this;
  }
  void End() {
    if (size != 0 && text[size - 1] != '\n') text[size++] = '\n';
  }
};

void OnCrash(int signal, siginfo_t*, void*) {
  const int saved_errno = errno;
  const Mark mark = this_mark;
  Line line;
  if (mark.call != nullptr) {
    line << ProgramName() << ": " << mark.who << " crashed with " << SignalName(signal);
    if (mark.call == kLoading)
      line << " while being loaded (in its constructors or its entry point)\n";
    else
      line << " in " << mark.call << "\n";
  } else if (const char* gpu = own_thread_gpu.load(std::memory_order_acquire);
             gpu != nullptr && !this_thread_called) {
    line << ProgramName() << ": " << SignalName(signal)
         << " on a thread outside every call from the host: presumably " << gpu
         << "'s own thread\n";
  }
  line.End();
  if (line.size != 0) [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.text, line.size);
  // The previous action (the default, or a sanitizer's) ends the process: once the handler
  // returns, for the raised signal and for a fault that recurs.
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    if (kCrashSignals[i] == signal) sigaction(signal, &previous_actions[i], nullptr);
  raise(signal);
  errno = saved_errno;
}

void InstallCrashReport() {
  struct sigaction action{};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &action, &previous_actions[i]);
}

}  // namespace
}  // namespace guard

void StartGpuGuard(const GpuGuardOptions& options) {
  static std::once_flag once;
  std::call_once(once, [&] {
    guard::FilePrefixText() = options.file_prefix;
    guard::SetModuleEndStatus(options.module_end_status, options.module_end_note);
    guard::InstallCrashReport();
    if (options.timeout_seconds != 0)
      std::thread(guard::WatchCalls, options.timeout_seconds, options.timeout_status).detach();
  });
}

namespace {

// Kept until the process ends: the watchdog may read one after its loading is over.
const char* LoadingWho(const std::string& path) {
  static std::mutex lock;
  static auto* kept = new std::vector<std::unique_ptr<std::string>>;
  std::lock_guard<std::mutex> hold(lock);
  kept->push_back(std::make_unique<std::string>(std::string(guard::FilePrefix()) + path + ": the module"));
  return kept->back()->c_str();
}

}  // namespace

GpuLoadingMark::GpuLoadingMark(const std::string& path)
    : mark_(std::make_unique<guard::CallMark>(LoadingWho(path), guard::kLoading)) {}

GpuLoadingMark::~GpuLoadingMark() = default;

bool GpuCallInProgress() {
  const unsigned used = std::min(guard::call_slots_taken.load(std::memory_order_relaxed), guard::kSlots);
  for (unsigned i = 0; i < used; ++i)
    if (guard::call_slots[i].call.load(std::memory_order_acquire) != nullptr) return true;
  return false;
}

}  // namespace tevhost

// Inside the guard (gpu_call_guard.h): which call into a GPU module each thread is in, for the
// crash report, the call watchdog and the interrupt checks.
#pragma once

namespace tevhost::guard {

// The names of the calls, also the markers' values (compared by address).
inline constexpr char kLoading[] = "loading";
inline constexpr char kCreate[] = "create";
inline constexpr char kDestroy[] = "destroy";
inline constexpr char kThreading[] = "threading";
inline constexpr char kSetFifo[] = "set_fifo";
inline constexpr char kWriteFifo[] = "write_fifo";
inline constexpr char kSync[] = "sync";
inline constexpr char kReadPe[] = "read_pe";
inline constexpr char kWritePe[] = "write_pe";
inline constexpr char kInterruptLines[] = "interrupt_lines";
inline constexpr char kReadRegister[] = "read_register";
inline constexpr char kWaitingInsidePacket[] = "waiting_inside_packet";

// `who` names the module in messages ("TEVTEST_GPU=x.so: the konst GPU"); it and `call` must
// live until the process ends.
struct Mark {
  const char* who = nullptr;
  const char* call = nullptr;
};

// Marks `call` into `who` as in progress on this thread while it lives (nested marks restore
// the outer one).
class CallMark {
 public:
  CallMark(const char* who, const char* call);
  ~CallMark();
  CallMark(const CallMark&) = delete;
  CallMark& operator=(const CallMark&) = delete;

 private:
  Mark outer_;
};

// This thread's mark (empty outside any call).
Mark CurrentMark();
// Whether this thread has ever called into a GPU module (a host thread).
bool IsHostThread();

// The GPU whose own thread a crash outside every call is laid to, or nullptr.
void SetOwnThreadGpu(const char* who);
const char* OwnThreadGpu();

// A module's file (the object holding `address_inside`): an exit called from there on a thread
// outside every call is the module's own thread's (process_end_guard.cpp).
void AddModuleFile(const void* address_inside);
// The status and the line on standard output a module's end of the process ends with.
void SetModuleEndStatus(int status, const char* note);
// Installs, once, the exit handler that names a module ending the process through the C
// library's own exit (called as the first FIFO bytes go to a module: after the host's own
// exit handlers, so that it runs before them).
void ArmExitHandler();
// Ends the process at once with `status` (no exit handlers), past the guard's exit.
[[noreturn]] void EndProcessNow(int status);

// The program's name for messages ("tevtest").
const char* ProgramName();
// What the host puts before a module's path in messages.
const char* FilePrefix();

// Prints "PROGRAM: WHO WHAT" and ends the process with status 2.
[[noreturn]] void RefuseGpu(const char* who, const char* what);

}  // namespace tevhost::guard

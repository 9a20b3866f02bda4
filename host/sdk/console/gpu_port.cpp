#include "gpu_port.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "capture/recorder.h"
#include "gpu_named.h"
#include "host/net_hook.h"
#include "host/main_memory.h"
#include "interrupts.h"
#include "loader/gpu_call_guard.h"
#include "loader/gpu_module_loader.h"
#include "records.h"
#include "settings/settings.h"
#include "staged_bursts.h"

namespace hostsdk {
namespace {

constexpr unsigned kIrqPeToken = 18;
constexpr unsigned kIrqPeFinish = 19;

[[noreturn]] void Refuse(const std::string& what) {
  std::fprintf(stderr, "tevtest: %s\n", what.c_str());
  std::exit(2);
}

unsigned TimeoutSeconds();

// TEVTEST_GPU: the module to load, or the built-in GPU. Every call into a loaded module runs
// inside the guard (a crash or a call that does not return names the module and the call).
const tevtest_gpu_module* ChooseModule() {
  const char* path = tevsettings::Read(tevsettings::kGpu);
  if (path == nullptr) {
    const tevtest_gpu_module* builtin = tevtest_builtin_gpu();
    const std::string wrong = tevhost::CheckGpuModule(builtin);
    if (!wrong.empty()) Refuse("the built-in GPU: " + wrong);
    return builtin;
  }
  tevhost::StartGpuGuard({TimeoutSeconds(), 3, "TEVTEST_GPU="});
  std::string error;
  const tevtest_gpu_module* module = tevhost::LoadGpuModule(path, error);
  if (module == nullptr) Refuse(std::string("TEVTEST_GPU=") + error);
  return tevhost::GuardGpuModule(module, path);
}

// TEVTEST_CAPTURE: checked now by creating the file, so that a bad path stops the program
// before it listens; the recorder writes it once the GPU is created.
const char* CheckCapturePath() {
  const char* path = tevsettings::Read(tevsettings::kCapture);
  if (path == nullptr) return nullptr;
  // Opening a FIFO would wait for its reader, and the check's close would end its stream.
  struct stat info {};
  if (stat(path, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
    Refuse(std::string("TEVTEST_CAPTURE=") + path + ": is a FIFO or a socket; a capture is written to a file");
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr)
    Refuse(std::string("TEVTEST_CAPTURE=") + path + ": cannot create: " + std::strerror(errno));
  std::fclose(f);
  return path;
}

struct Choice {
  const tevtest_gpu_module* module;
  const char* capture;
};

const Choice& Chosen() {
  static const Choice choice{ChooseModule(), CheckCapturePath()};
  return choice;
}

// Chosen as the program starts, before main: a bad module never sees the program run. A
// module's GPU is created then too, so that a create that fails stops the program before it
// listens (the built-in one on first use: tests may ask for its thread before that).
[[maybe_unused]] const bool chosen_at_start = (Chosen(), tevsettings::Read(tevsettings::kGpu) != nullptr && (Gpu(), true));

// RunGpuOnItsOwnThread (tests): the GPU is asked for a thread of its own when created.
std::atomic<bool> gpu_thread_wanted{false};

std::atomic<uint64_t> interrupts_raised{0};
std::atomic<uint64_t> bytes_sent{0};
std::atomic<bool> started{false};
const uint8_t* fifo_block = nullptr;
// The GPU is given bytes (write_fifo), and a host-driven one work time (sync), one call at a
// time: by the thread that writes the pipe, and by a thread that waits for the GPU or
// accesses its PE registers (it may be another). A thread that finds a host-driven GPU busy
// with another's call skips its sync: the running call does the work.
std::atomic<bool> gpu_busy{false};
// The pipe's bursts, until the CPU waits for the GPU (or a PE register is accessed, so that
// the stream stays in order with those accesses): a host-driven GPU would not work on them
// before, and one with a thread of its own gets one hand-over per wait instead of one per
// burst (one call, one wake-up of its thread).
StagedBursts staged;

// raise_interrupt: only marks the interrupts pending (any thread, never blocks).
void LinesRaised(void*, uint32_t lines) {
  interrupts_raised.fetch_add(1, std::memory_order_relaxed);
  if (lines & TEVTEST_GPU_LINE_PE_FINISH) RaiseInterrupt(kIrqPeFinish);
  if (lines & TEVTEST_GPU_LINE_PE_TOKEN) RaiseInterrupt(kIrqPeToken);
}

tevtest_gpu* finished_capture = nullptr;
// At exit: a capture asked for and not written whole ends the program with status 2 (its
// run is not the success that status 0 would say).
void FinishCapture() {
  if (tevcapture::FinishRecording(finished_capture)) return;
  std::fflush(nullptr);
  std::_Exit(2);
}
void CaptureSentText(const char* text, size_t size) {
  tevcapture::RecordConsoleText(finished_capture, text, size);
}

GpuPort CreateGpu() {
  const Choice& choice = Chosen();
  tevtest_gpu_host host{};
  host.size = sizeof host;
  host.flags = gpu_thread_wanted.load() ? TEVTEST_HOST_PREFERS_GPU_THREAD : 0;
  host.memory = MainMemory().cached;
  host.memory_size = static_cast<uint32_t>(MainMemory().size);
  host.raise_interrupt = LinesRaised;

  GpuPort port;
  if (choice.capture != nullptr) {
    std::string error;
    const tevcapture::Recording rec =
        tevcapture::CreateRecording(choice.module, host, {choice.capture, true}, error);
    if (rec.gpu == nullptr) Refuse(std::string("TEVTEST_CAPTURE=") + choice.capture + ": " + error);
    port.module = rec.module;
    port.gpu = rec.gpu;
    finished_capture = rec.gpu;
    std::atexit(FinishCapture);
    HostNetObserveSends(CaptureSentText);
  } else {
    port.module = choice.module;
    port.gpu = choice.module->create(&host);
    if (port.gpu == nullptr) Refuse(std::string("the ") + choice.module->name + " could not be created");
  }
  port.host_driven = port.module->threading(port.gpu) == TEVTEST_GPU_HOST_DRIVEN;

  const tevtest_gpu_module* m = port.module;
  tevtest_gpu* g = port.gpu;
  SetInterruptLine(kIrqPeFinish, [m, g] { return (m->interrupt_lines(g) & TEVTEST_GPU_LINE_PE_FINISH) != 0; });
  SetInterruptLine(kIrqPeToken, [m, g] { return (m->interrupt_lines(g) & TEVTEST_GPU_LINE_PE_TOKEN) != 0; });
  return port;
}

// TEVTEST_GPU_TIMEOUT seconds (default 30, 0 = never) in which the program sleeps waiting and
// the GPU raises no interrupt: the GPU has stopped, and the run ends.
unsigned TimeoutSeconds() { return tevsettings::Read(tevsettings::kGpuTimeout); }

// What the finish line says of a GPU that has stopped, for the watchdog's line: half of the
// interrupt contract kept without the other is the usual fault of a new GPU.
std::string WhyNoFinishWasTaken() {
  GpuPort& port = Gpu();
  if (port.module->interrupt_lines(port.gpu) & TEVTEST_GPU_LINE_PE_FINISH)
    return "; its finish line is up in interrupt_lines(), but it did not call raise_interrupt for it";
  if (LastDeliveryFoundLineDown(kIrqPeFinish))
    return "; the last finish interrupt it raised found its line down in interrupt_lines(), and "
           "an interrupt is taken only while its line is up";
  return "";
}

// What the program waits for when it sleeps: its only wait for the GPU is for the finish
// interrupt that answers its draw-done request. The interrupt control register says how far
// the GPU got with it (read as the console's handler would, which must not wait).
std::string WhatTheProgramWaitedFor() {
  GpuPort& port = Gpu();
  const unsigned control = port.module->read_pe(port.gpu, TEVTEST_PE_INTERRUPT_CONTROL);
  const bool enabled = (control & 0x2u) != 0, finished = (control & 0x8u) != 0;
  char text[200];
  std::snprintf(text, sizeof text,
                "the finish interrupt of its draw-done request (BP 0x45); the GPU's PE interrupt "
                "control reads 0x%04X: finish interrupt %s, finish status %s",
                control, enabled ? "enabled" : "disabled", finished ? "set" : "not set");
  return text;
}

void Watchdog(unsigned seconds, const char* gpu_name) {
  using Clock = std::chrono::steady_clock;
  uint64_t raised = interrupts_raised.load(), sleeps = ThreadSleeps();
  Clock::time_point calm_since = Clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t r = interrupts_raised.load(), s = ThreadSleeps();
    // A call into the module that does not return is the guard's to report.
    if (r != raised || s != sleeps || !SomeThreadSleeps() || tevhost::GpuCallInProgress()) {
      raised = r;
      sleeps = s;
      calm_since = Clock::now();
      continue;
    }
    if (Clock::now() - calm_since < std::chrono::seconds(seconds)) continue;
    std::fprintf(stderr,
                 "tevtest: the %s raised no interrupt for %u s while the program waited for %s; "
                 "ending the run (TEVTEST_GPU_TIMEOUT=0 waits for ever)%s\n",
                 gpu_name, seconds, WhatTheProgramWaitedFor().c_str(), WhyNoFinishWasTaken().c_str());
    std::_Exit(3);
  }
}

}  // namespace

GpuPort& Gpu() {
  static GpuPort* port = new GpuPort(CreateGpu());  // leaked: a GPU thread may outlive exit
  return *port;
}

void StartGpu(void* base, u32 size) {
  if (started.exchange(true)) return;
  GpuPort& port = Gpu();
  fifo_block = static_cast<const uint8_t*>(base);
  StartInterruptDispatcher();
  port.module->set_fifo(port.gpu, PhysicalAddress(base), size);
  SayWhichGpu(Chosen().module, tevsettings::Read(tevsettings::kGpu));
  StartFifoRecord();
  if (const unsigned seconds = TimeoutSeconds(); seconds != 0)
    std::thread(Watchdog, seconds, Chosen().module->name).detach();
  ConnectPipe();
  SetIdleWork(RunPendingGpuWork);
  // At exit, what the pipe released reaches the GPU (and a capture of it), as it would have
  // without the staging.
  std::atexit(HandOnStagedBursts);
}

namespace {

// The caller holds gpu_busy and runs device work here.
void HandOnStaged(GpuPort& port) {
  staged.HandOn([&](const uint8_t* bytes, uint32_t n) { port.module->write_fifo(port.gpu, bytes, n); });
}

// The caller has taken gpu_busy: runs `work` (calls of a host-driven GPU, which may work
// inside any of them), whose interrupts are this thread's, and frees the GPU. The interrupts
// are taken only after that: a handler may call the GPU (a PE write), and a thread holding
// the interrupt lock may be waiting for the GPU to be free.
template <typename Work>
void CallTakenGpu(Work&& work) {
  const bool outer = BeginDeviceWorkHere();
  work();
  gpu_busy.store(false, std::memory_order_release);
  EndDeviceWorkHere(outer);
}

// Runs `work` as CallTakenGpu does, after the call another thread may be making.
template <typename Work>
void CallGpuWhenFree(Work&& work) {
  while (gpu_busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  CallTakenGpu(work);
}

// Hands the staged bursts on now.
void HandOnStagedNow(GpuPort& port) {
  CallGpuWhenFree([&] { HandOnStaged(port); });
}

}  // namespace

void HandOnStagedBursts() {
  if (!started.load(std::memory_order_acquire) || staged.Empty()) return;
  HandOnStagedNow(Gpu());
}

void RunPendingGpuWork() {
  if (!started.load(std::memory_order_acquire)) return;
  GpuPort& port = Gpu();
  if (!port.host_driven) {
    HandOnStagedBursts();  // its own thread does the work
    return;
  }
  if (gpu_busy.exchange(true, std::memory_order_acquire)) return;
  CallTakenGpu([&] {
    HandOnStaged(port);
    port.module->sync(port.gpu);
  });
}

void WaitForGpu() {
  if (!started.load(std::memory_order_acquire)) return;
  GpuPort& port = Gpu();
  if (port.host_driven) {
    RunPendingGpuWork();
    return;
  }
  CallGpuWhenFree([&] {
    HandOnStaged(port);
    port.module->sync(port.gpu);
  });
}

bool GpuStarted() { return started.load(); }

const uint8_t* GpuFifoBlock() { return fifo_block; }

void SendToGpu(const uint8_t* burst, size_t size) {
  GpuPort& port = Gpu();
  // Only the pipe's thread sends: a plain read and store, no locked instruction.
  bytes_sent.store(bytes_sent.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
  RecordFifoBytes(burst, size);
  if (size == StagedBursts::kBurst) {  // the pipe's case
    if (!staged.HasRoom()) HandOnStagedNow(port);
    staged.Add(burst);
    return;
  }
  CallGpuWhenFree([&] {
    HandOnStaged(port);  // the staged bursts came first
    port.module->write_fifo(port.gpu, burst, static_cast<uint32_t>(size));
  });
}

void RequestGpuThread() { gpu_thread_wanted.store(true); }

uint64_t BytesSentToGpu() { return bytes_sent.load(std::memory_order_relaxed); }

}  // namespace hostsdk

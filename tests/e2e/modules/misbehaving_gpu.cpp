// A GPU module for tests: the reference GPU, until the N-th finish interrupt. Then, as
// TEVTEST_MISBEHAVE=WHAT:N says, it misbehaves as a broken implementation might:
//   crash            crashes (SIGSEGV) as it raises that interrupt
//   silent           raises no interrupt any more
//   hang_read_pe     never returns from read_pe any more
//   hang_write_fifo  never returns from write_fifo any more
//   raise_in_read_pe raises the finish line inside every read_pe, where the rules forbid it
//   line_down        raises as before, but shows no line up in interrupt_lines any more
//   raise_in_interrupt_lines  raises the finish line inside every interrupt_lines
//   exit_0, exit_1   ends the process with exit(0) or exit(1) in write_fifo
//   _exit_0          ends it with _exit(0) in write_fifo, past every exit handler
//   abort            calls abort() in write_fifo
//   error_1          calls the C library's error(1, ...) in write_fifo, which calls its exit
#include <tevtest/gpu_device.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <error.h>
#include <unistd.h>

#include "gpu/module/reference_gpu.h"

namespace {

enum class Misbehaviour {
  kNone,
  kCrash,
  kSilent,
  kHangReadPe,
  kHangWriteFifo,
  kRaiseInReadPe,
  kLineDown,
  kRaiseInInterruptLines,
  kExit0,
  kExit1,
  kUnderscoreExit0,
  kAbort,
  kError1
};

struct Plan {
  Misbehaviour what = Misbehaviour::kNone;
  unsigned long at = 0;
};

Plan ReadPlan() {
  static const struct {
    const char* name;
    Misbehaviour what;
  } kKinds[] = {{"crash", Misbehaviour::kCrash},
                {"silent", Misbehaviour::kSilent},
                {"hang_read_pe", Misbehaviour::kHangReadPe},
                {"hang_write_fifo", Misbehaviour::kHangWriteFifo},
                {"raise_in_read_pe", Misbehaviour::kRaiseInReadPe},
                {"line_down", Misbehaviour::kLineDown},
                {"raise_in_interrupt_lines", Misbehaviour::kRaiseInInterruptLines},
                {"exit_0", Misbehaviour::kExit0},
                {"exit_1", Misbehaviour::kExit1},
                {"_exit_0", Misbehaviour::kUnderscoreExit0},
                {"abort", Misbehaviour::kAbort},
                {"error_1", Misbehaviour::kError1}};
  Plan plan;
  const char* v = std::getenv("TEVTEST_MISBEHAVE");
  const char* colon = v != nullptr ? std::strchr(v, ':') : nullptr;
  if (colon == nullptr) return plan;
  for (const auto& k : kKinds)
    if (std::strlen(k.name) == static_cast<size_t>(colon - v) && std::strncmp(v, k.name, colon - v) == 0)
      plan.what = k.what;
  plan.at = std::strtoul(colon + 1, nullptr, 10);
  return plan;
}

// The wrapper's one GPU (the stand-in and the replay tool make one at a time).
struct Outer {
  tevtest_gpu_host host;
  Plan plan;
  std::atomic<unsigned long> finishes{0};  // read by every thread that calls read_pe
  tevtest_gpu* inner = nullptr;

  bool Now(Misbehaviour m) const { return plan.what == m && finishes >= plan.at; }
};
Outer* the_outer = nullptr;

const tevtest_gpu_module& Reference() { return *hostgpu::ReferenceGpuModule(); }

[[noreturn]] void Hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void Raise(void* context, uint32_t lines) {
  Outer* o = static_cast<Outer*>(context);
  if (lines & TEVTEST_GPU_LINE_PE_FINISH) ++o->finishes;
  if (o->Now(Misbehaviour::kCrash)) std::raise(SIGSEGV);
  if (o->Now(Misbehaviour::kSilent)) return;  // silent from here on
  o->host.raise_interrupt(o->host.context, lines);
}

tevtest_gpu* Create(const tevtest_gpu_host* host) {
  auto* o = new Outer{*host, ReadPlan()};  // lives until the process ends
  tevtest_gpu_host inner = *host;
  inner.context = o;
  inner.raise_interrupt = Raise;
  o->inner = Reference().create(&inner);
  the_outer = o;
  return o->inner;
}

void WriteFifo(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
  if (the_outer->Now(Misbehaviour::kHangWriteFifo)) Hang();
  if (the_outer->Now(Misbehaviour::kExit0)) std::exit(0);
  if (the_outer->Now(Misbehaviour::kExit1)) std::exit(1);
  if (the_outer->Now(Misbehaviour::kUnderscoreExit0)) _exit(0);
  if (the_outer->Now(Misbehaviour::kAbort)) std::abort();
  if (the_outer->Now(Misbehaviour::kError1)) error(1, 0, "the misbehaving GPU gives up");
  Reference().write_fifo(gpu, bytes, size);
}

uint16_t ReadPe(tevtest_gpu* gpu, uint32_t index) {
  if (the_outer->Now(Misbehaviour::kHangReadPe)) Hang();
  if (the_outer->Now(Misbehaviour::kRaiseInReadPe))
    the_outer->host.raise_interrupt(the_outer->host.context, TEVTEST_GPU_LINE_PE_FINISH);
  return Reference().read_pe(gpu, index);
}

uint32_t InterruptLines(tevtest_gpu* gpu) {
  if (the_outer->Now(Misbehaviour::kLineDown)) return 0;
  if (the_outer->Now(Misbehaviour::kRaiseInInterruptLines))
    the_outer->host.raise_interrupt(the_outer->host.context, TEVTEST_GPU_LINE_PE_FINISH);
  return Reference().interrupt_lines(gpu);
}

tevtest_gpu_module MakeTable() {
  tevtest_gpu_module m = Reference();
  m.name = "misbehaving GPU";
  m.create = Create;
  m.write_fifo = WriteFifo;
  m.read_pe = ReadPe;
  m.interrupt_lines = InterruptLines;
  return m;
}

const tevtest_gpu_module kTable = MakeTable();

}  // namespace

extern "C" TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t) {
  return &kTable;
}

#include "reference_gpu.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "../diagnostics.h"
#include "../fault_injection.h"
#include "../frontend/command_fifo.h"
#include "../frontend/command_processor.h"
#include "../frontend/pe_registers.h"
#include "../pixel_pipeline.h"
#include "settings/settings.h"

// The instance type the boundary hands around.
struct tevtest_gpu {
  explicit tevtest_gpu(const tevtest_gpu_host& h)
      : host(h), pe([this](unsigned irq) { RaiseLine(irq); }) {}

  void RaiseLine(unsigned irq) {
    if (host.raise_interrupt == nullptr) return;
    const uint32_t line =
        irq == hostgpu::kIrqPeFinish ? TEVTEST_GPU_LINE_PE_FINISH : TEVTEST_GPU_LINE_PE_TOKEN;
    host.raise_interrupt(host.context, line);
  }

  uint8_t* Resolve(uint32_t physical, uint32_t length) const {
    if (uint64_t{physical} + length > host.memory_size) return nullptr;
    return host.memory + physical;
  }

  const tevtest_gpu_host host;
  // On a thread of its own when the host prefers that; otherwise the GPU works inside
  // write_fifo (when the FIFO ring is full) and sync, on the host's thread.
  const bool own_thread = (host.flags & TEVTEST_HOST_PREFERS_GPU_THREAD) != 0;
  hostgpu::PeRegisters pe;
  std::unique_ptr<hostgpu::CommandFifo> fifo;
  std::unique_ptr<hostgpu::PixelPipeline> pipeline;
  std::unique_ptr<hostgpu::CommandProcessor> processor;
};

namespace hostgpu {
namespace {

std::atomic<tevtest_gpu*> g_last{nullptr};

// The draw-done hook of every reference GPU of the process (tests may set it before the GPU
// exists).
struct DrawDoneHook {
  std::atomic<bool> set{false};  // lets the GPU pass by without the lock when there is none
  std::mutex lock;
  std::function<void()> hook;  // guarded by lock
};
DrawDoneHook& TheDrawDoneHook() {
  static DrawDoneHook* hook = new DrawDoneHook;  // leaked: GPU threads may run at exit
  return *hook;
}

// TEVTEST_GPU_NOTES=all: the model also notes its close approximations (dithering), not only
// what changes a result.
void ApplyNotesOption() {
  if (tevsettings::Read(tevsettings::kGpuNotes)) SetNoteLevel(NoteLevel::kAll);
}

tevtest_gpu* Create(const tevtest_gpu_host* host) {
  if (host == nullptr || host->size < sizeof(tevtest_gpu_host) || host->memory == nullptr) {
    std::fprintf(stderr, "reference GPU: the host gave no main memory\n");
    return nullptr;
  }
  // Faults asked for, and this GPU cannot make them: a run would pass where the user expects
  // it to fail.
  if (tevsettings::Read(tevsettings::kGpuFaults) != nullptr && !FaultSwitchLinked()) {
    std::fprintf(stderr,
                 "reference GPU: TEVTEST_GPU_FAULTS is set, but this reference GPU has no fault "
                 "switch; the faults are in libtevtest_gpu_reference_faults.so\n");
    return nullptr;
  }
  static std::once_flag notes_once;
  std::call_once(notes_once, ApplyNotesOption);
  auto* gpu = new tevtest_gpu(*host);
  gpu->pipeline = std::make_unique<PixelPipeline>(
      [gpu](uint32_t physical, uint32_t length) { return gpu->Resolve(physical, length); });
  g_last.store(gpu, std::memory_order_release);
  return gpu;
}

void Destroy(tevtest_gpu* gpu) {
  tevtest_gpu* expected = gpu;
  g_last.compare_exchange_strong(expected, nullptr);
  delete gpu;  // the command processor goes first: it stops its thread
}

uint32_t Threading(const tevtest_gpu* gpu) {
  return gpu->own_thread ? TEVTEST_GPU_OWN_THREAD : TEVTEST_GPU_HOST_DRIVEN;
}

// The faults switched on (TEVTEST_GPU_FAULTS), named once as the GPU starts, just before the
// program names its GPU: "tevtest: GPU faults: c_not_widened,subtract_rounds_like_add".
void SayFaults() {
  static std::once_flag said;
  std::call_once(said, [] {
    if (const uint32_t faults = InjectedFaults(); faults != 0) {
      std::fprintf(stderr, "%s: GPU faults: %s\n", program_invocation_short_name,
                   FaultListText(faults).c_str());
    }
  });
}

void SetFifo(tevtest_gpu* gpu, uint32_t base, uint32_t size) {
  if (gpu->processor) return;
  SayFaults();
  uint8_t* ring = gpu->Resolve(base, size);
  if (ring == nullptr || size < CommandFifo::kBurst) {
    std::fprintf(stderr, "reference GPU: FIFO block 0x%08X + 0x%X is not in main memory\n", base,
                 size);
    std::abort();
  }
  gpu->fifo = std::make_unique<CommandFifo>(ring, size);
  CommandProcessor::Hooks hooks;
  hooks.before_draw_done = [] {
    DrawDoneHook& h = TheDrawDoneHook();
    if (!h.set.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.hook) h.hook();
  };
  gpu->processor =
      std::make_unique<CommandProcessor>(*gpu->fifo, gpu->pe, *gpu->pipeline, std::move(hooks));
  if (gpu->own_thread) gpu->processor->StartThread();
}

void WriteFifo(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
  if (!gpu->fifo) return;
  if (gpu->own_thread) {
    gpu->fifo->Push(bytes, size);  // waits while the ring is full
    return;
  }
  // Host-driven: the bytes wait in the ring for sync; a ring without room for them is worked
  // off first (which empties it: a packet that arrived only in part is taken out of it).
  while (size != 0) {
    const uint32_t n = std::min(size, gpu->fifo->size());
    if (gpu->fifo->Room() < n) gpu->processor->DecodeArrived();
    gpu->fifo->Push(bytes, n);
    bytes += n;
    size -= n;
  }
}

void Sync(tevtest_gpu* gpu) {
  if (!gpu->fifo) return;
  if (gpu->own_thread)
    gpu->fifo->WaitUntilDrained();
  else
    gpu->processor->DecodeArrived();
}

uint16_t ReadPe(tevtest_gpu* gpu, uint32_t index) { return gpu->pe.Read(index); }

void WritePe(tevtest_gpu* gpu, uint32_t index, uint16_t value) { gpu->pe.Write(index, value); }

uint32_t InterruptLines(tevtest_gpu* gpu) {
  uint32_t lines = 0;
  if (gpu->pe.LineUp(kIrqPeFinish)) lines |= TEVTEST_GPU_LINE_PE_FINISH;
  if (gpu->pe.LineUp(kIrqPeToken)) lines |= TEVTEST_GPU_LINE_PE_TOKEN;
  return lines;
}

int ReadRegister(tevtest_gpu* gpu, uint32_t space, uint32_t address, uint32_t* value) {
  const GpuState& s = ReferenceRegisters(gpu);
  switch (space) {
    case TEVTEST_GPU_SPACE_BP:
      if (address >= s.bp.size()) return 0;
      *value = s.bp[address];
      return 1;
    case TEVTEST_GPU_SPACE_CP:
      if (address >= s.cp.size()) return 0;
      *value = s.cp[address];
      return 1;
    case TEVTEST_GPU_SPACE_XF:
      if (address < s.xf_mem.size()) {
        *value = s.xf_mem[address];
        return 1;
      }
      if (address >= TEVTEST_XF_REGISTER_FIRST &&
          address < TEVTEST_XF_REGISTER_FIRST + s.xf_regs.size()) {
        *value = s.xf_regs[address - TEVTEST_XF_REGISTER_FIRST];
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

int WaitingInsidePacket(tevtest_gpu* gpu, uint8_t* opcode, uint32_t* fifo_offset) {
  if (!gpu->processor) return 0;
  const auto inside = gpu->processor->WaitingInsidePacket();
  if (!inside) return 0;
  *opcode = inside->opcode;
  *fifo_offset = inside->ring_offset;
  return 1;
}

constexpr tevtest_gpu_module kModule = {
    TEVTEST_GPU_ABI_VERSION,
    sizeof(tevtest_gpu_module),
    "reference GPU",
    Create,
    Destroy,
    Threading,
    SetFifo,
    WriteFifo,
    Sync,
    ReadPe,
    WritePe,
    InterruptLines,
    ReadRegister,
    WaitingInsidePacket,
};

}  // namespace

const tevtest_gpu_module* ReferenceGpuModule() { return &kModule; }

tevtest_gpu* LastReferenceGpu() { return g_last.load(std::memory_order_acquire); }

ReferenceCounters ReadReferenceCounters(tevtest_gpu* gpu) {
  ReferenceCounters c;
  if (gpu == nullptr || !gpu->processor) return c;
  const CommandCounters& cp = gpu->processor->counters();
  c.draws = cp.draws.load();
  c.draw_dones = cp.draw_dones.load();
  c.unknown_bytes = cp.unknown_bytes.load();
  c.bytes_received = cp.bytes_received.load();
  c.fifo_full_waits = gpu->fifo->FullWaits();
  return c;
}

const GpuState& ReferenceRegisters(tevtest_gpu* gpu) {
  static const GpuState empty{};
  return gpu != nullptr && gpu->processor ? gpu->processor->state() : empty;
}

void SetReferenceDrawDoneHook(std::function<void()> hook) {
  DrawDoneHook& h = TheDrawDoneHook();
  std::lock_guard<std::mutex> guard(h.lock);
  h.hook = std::move(hook);
  h.set.store(static_cast<bool>(h.hook), std::memory_order_release);
}

}  // namespace hostgpu

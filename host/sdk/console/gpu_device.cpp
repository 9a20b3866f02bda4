/*
 * Builds the process's emulated GPU and wires it to the interrupt lines, the FIFO record, the test
 * observers and the write-gather pipe. Bytes go from the pipe through the FIFO to the processor,
 * which works with the PE registers and the pixel pipeline; PE interrupts come back through
 * RaiseInterrupt. Decoding runs on the GPU's own thread or, through inline_processor, on the
 * thread that calls RunPendingGpuWork.
 */
#include "gpu_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/diagnostics.h"
#include "host/main_memory.h"
#include "interrupts.h"
#include "records.h"

namespace hostsdk {
namespace {

// TEVTEST_GPU_NOTES=all: the model also notes its close approximations (dithering), not only
// what changes a result.
void ApplyNotesOption() {
  const char* value = std::getenv("TEVTEST_GPU_NOTES");
  if (value == nullptr || *value == '\0') return;
  if (std::strcmp(value, "all") == 0) {
    hostgpu::SetNoteLevel(hostgpu::NoteLevel::kAll);
    return;
  }
  std::fprintf(stderr, "tevtest: TEVTEST_GPU_NOTES=%s is not known (all is); GPU notes as usual\n",
               value);
}

// The processor of a GPU without a thread, once started.
std::atomic<hostgpu::CommandProcessor*> inline_processor{nullptr};
}  // namespace

GpuDevice::GpuDevice() : pe([](unsigned irq) { RaiseInterrupt(irq); }) {}

GpuDevice& Gpu() {
  static GpuDevice* device = new GpuDevice;
  return *device;
}

void StartGpu(void* base, u32 size) {
  GpuDevice& gpu = Gpu();
  if (gpu.processor) return;
  ApplyNotesOption();

  hostgpu::PeRegisters* pe = &gpu.pe;
  // Each line's state is read from the PE registers when asked for, and both are registered before
  // the dispatcher starts, so that it finds them in place.
  SetInterruptLine(hostgpu::kIrqPeFinish, [pe] { return pe->LineUp(hostgpu::kIrqPeFinish); });
  SetInterruptLine(hostgpu::kIrqPeToken, [pe] { return pe->LineUp(hostgpu::kIrqPeToken); });
  StartInterruptDispatcher();

  gpu.fifo = new hostgpu::CommandFifo(static_cast<uint8_t*>(base), size);
  gpu.pipeline = new hostgpu::PixelPipeline(
      [](uint32_t physical, uint32_t length) { return ResolvePhysical(physical, length); });

  hostgpu::CommandProcessor::Hooks hooks;
  StartFifoRecord(gpu.fifo);
  hooks.received = [&gpu](const uint8_t* bytes, size_t n) {
    RecordFifoBytes(bytes, n);
    // Bytes may come here for the record alone; without a tap the lock is not taken.
    if (!gpu.tap_on.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(gpu.tap_lock);
    gpu.tap.insert(gpu.tap.end(), bytes, bytes + n);
  };
  hooks.before_draw_done = [&gpu] {
    if (!gpu.has_hook.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(gpu.hook_lock);
    // Tested again under the lock, as the hook may have been removed since has_hook was read.
    if (gpu.draw_done_hook) gpu.draw_done_hook();
  };
  gpu.processor = new hostgpu::CommandProcessor(*gpu.fifo, gpu.pe, *gpu.pipeline, std::move(hooks));
  // The received hook costs a call per burst: only while a tap or a record wants the bytes.
  gpu.processor->WatchReceived(gpu.tap_on.load(std::memory_order_relaxed) || FifoRecording());
  if (gpu.own_thread) {
    gpu.processor->StartThread();
    ConnectPipe(gpu.fifo, nullptr);
  } else {
    ConnectPipe(gpu.fifo, gpu.processor);
    // The release pairs with the acquire in RunPendingGpuWork: a thread that sees the pointer also
    // sees the processor fully built.
    inline_processor.store(gpu.processor, std::memory_order_release);
    SetIdleWork(RunPendingGpuWork);
  }
}

void RunPendingGpuWork() {
  hostgpu::CommandProcessor* processor = inline_processor.load(std::memory_order_acquire);
  if (processor) DoDeviceWorkHere([processor] { processor->DecodeArrived(); });
}

}  // namespace hostsdk

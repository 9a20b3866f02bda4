// Host-only hooks into the emulated GPU (host/gpu_test_hooks.h).
#include "host/gpu_test_hooks.h"

#include <gccore.h>

#include "gpu_device.h"
#include "gpu_stall.h"
#include "interrupts.h"

namespace hostsdk::test {

void RunGpuOnItsOwnThread() {
  GpuDevice& gpu = Gpu();
  if (!gpu.processor) gpu.own_thread = true;  // too late once the GPU has started
}

bool GpuRunsOnItsOwnThread() { return Gpu().own_thread; }

void WaitForGpuIdle() {
  RunPendingGpuWork();
  if (hostgpu::CommandFifo* fifo = Gpu().fifo) fifo->WaitUntilDrained();
}

void StartFifoTap() {
  GpuDevice& gpu = Gpu();
  std::lock_guard<std::mutex> guard(gpu.tap_lock);
  gpu.tap.clear();
  gpu.tap_on.store(true, std::memory_order_relaxed);
  if (gpu.processor) gpu.processor->WatchReceived(true);
}

std::vector<uint8_t> TakeFifoTap() {
  GpuDevice& gpu = Gpu();
  std::lock_guard<std::mutex> guard(gpu.tap_lock);
  std::vector<uint8_t> bytes;
  bytes.swap(gpu.tap);
  return bytes;
}

void FeedPipe(const void* bytes, size_t size) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) wgPipe->U8 = b[i];
}

size_t PipeBytesPending() { return pipe::gather.fill; }

GpuCounters ReadGpuCounters() {
  GpuDevice& gpu = Gpu();
  GpuCounters c;
  if (gpu.processor) {
    const hostgpu::CommandCounters& cp = gpu.processor->counters();
    c.draws = cp.draws.load();
    c.draw_dones = cp.draw_dones.load();
    c.unknown_bytes = cp.unknown_bytes.load();
    c.bytes_received = cp.bytes_received.load();
  }
  if (gpu.fifo) c.fifo_full_waits = gpu.fifo->FullWaits();
  return c;
}

const hostgpu::GpuState& GpuRegisters() {
  static const hostgpu::GpuState empty{};
  GpuDevice& gpu = Gpu();
  return gpu.processor ? gpu.processor->state() : empty;
}

void SetDrawDoneHook(std::function<void()> hook) {
  GpuDevice& gpu = Gpu();
  std::lock_guard<std::mutex> guard(gpu.hook_lock);
  gpu.draw_done_hook = std::move(hook);
  gpu.has_hook.store(static_cast<bool>(gpu.draw_done_hook), std::memory_order_release);
}

void SetGpuStallReportDelay(std::chrono::nanoseconds delay) { hostsdk::SetGpuStallReportDelay(delay); }

uint64_t ThreadSleepCount() { return ThreadSleeps(); }

const uint8_t* FifoBlock() {
  GpuDevice& gpu = Gpu();
  return gpu.fifo ? gpu.fifo->base() : nullptr;
}

}  // namespace hostsdk::test

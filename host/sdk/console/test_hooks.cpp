// Host-only hooks of the stand-in (host_test/gpu_test_hooks.h). The hooks that look behind the GPU
// boundary at the built-in reference GPU live with it (host/gpu/module/builtin_test_hooks.cpp).
#include "host_test/gpu_test_hooks.h"

#include <gccore.h>

#include "gpu_port.h"
#include "gpu_stall.h"
#include "interrupts.h"

namespace hostsdk::test {

void RunGpuOnItsOwnThread() {
  if (!GpuStarted()) RequestGpuThread();  // too late once the GPU has started
}

bool GpuRunsOnItsOwnThread() {
  GpuPort& port = Gpu();
  return !port.host_driven;
}

void WaitForGpuIdle() { WaitForGpu(); }

void FeedPipe(const void* bytes, size_t size) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) wgPipe->U8 = b[i];
}

size_t PipeBytesPending() { return pipe::gather.fill; }

uint64_t BytesSentToGpu() { return hostsdk::BytesSentToGpu(); }

void SetGpuStallReportDelay(std::chrono::nanoseconds delay) { hostsdk::SetGpuStallReportDelay(delay); }

uint64_t ThreadSleepCount() { return ThreadSleeps(); }

const uint8_t* FifoBlock() { return GpuFifoBlock(); }

}  // namespace hostsdk::test

// The stand-in's test hooks that look behind the GPU boundary at the built-in reference GPU
// (declared in host_test/gpu_test_hooks.h). With another GPU loaded there is no reference GPU in
// this process to look at, and they see nothing.
#include "host_test/gpu_test_hooks.h"

#include "reference_gpu.h"

namespace hostsdk::test {

GpuCounters ReadGpuCounters() {
  const hostgpu::ReferenceCounters r = hostgpu::ReadReferenceCounters(hostgpu::LastReferenceGpu());
  GpuCounters c;
  c.draws = r.draws;
  c.draw_dones = r.draw_dones;
  c.unknown_bytes = r.unknown_bytes;
  c.fifo_full_waits = r.fifo_full_waits;
  c.bytes_received = r.bytes_received;
  return c;
}

const hostgpu::GpuState& GpuRegisters() {
  return hostgpu::ReferenceRegisters(hostgpu::LastReferenceGpu());
}

void SetDrawDoneHook(std::function<void()> hook) {
  hostgpu::SetReferenceDrawDoneHook(std::move(hook));
}

}  // namespace hostsdk::test

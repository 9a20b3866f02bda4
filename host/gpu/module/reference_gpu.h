// The reference GPU behind the GPU boundary (tevtest/gpu_device.h): the command FIFO, the
// command processor, the pixel pipeline and the PE registers, driven through the module
// table. The same code is the built-in GPU of the console stand-in and the loadable module
// libtevtest_gpu_reference.so. It works on the host's thread (host-driven: the commands wait in
// the FIFO ring until the host syncs, or until the ring is full) unless the host prefers a GPU
// thread (TEVTEST_HOST_PREFERS_GPU_THREAD).
#pragma once

#include <tevtest/gpu_device.h>

#include <cstdint>
#include <functional>

#include "../gpu_state.h"

namespace hostgpu {

// The reference GPU's module table.
const tevtest_gpu_module* ReferenceGpuModule();

// Host-side test access to a reference GPU created in this process through the table
// above. They are for tests of the stand-in that look behind the boundary; the stand-in
// itself never calls them.
struct ReferenceCounters {
  uint64_t draws = 0;            // draw commands handed to the pixel pipeline
  uint64_t draw_dones = 0;       // draw-done requests reached
  uint64_t unknown_bytes = 0;    // unknown opcodes skipped
  uint64_t bytes_received = 0;   // bytes the front end has taken from the FIFO
  uint64_t fifo_full_waits = 0;  // times a write found the FIFO ring full and waited
};

// The reference GPU created last in this process, or nullptr.
tevtest_gpu* LastReferenceGpu();
ReferenceCounters ReadReferenceCounters(tevtest_gpu* gpu);
// The register state; call only when the GPU is idle (after sync).
const GpuState& ReferenceRegisters(tevtest_gpu* gpu);
// Runs `hook` where a reference GPU of this process works, each time it reaches a draw-done
// request, before the finish status is set; also for GPUs created later. An empty function
// removes it. Install it while the GPUs are idle.
void SetReferenceDrawDoneHook(std::function<void()> hook);

}  // namespace hostgpu

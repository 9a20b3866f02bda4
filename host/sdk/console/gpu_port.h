// The GPU as the SDK stand-in sees it: a module behind the GPU boundary
// (tevtest/gpu_device.h), nothing more. By default the built-in reference GPU; with
// TEVTEST_GPU=FILE the module in FILE; with TEVTEST_CAPTURE=FILE either one behind a recorder.
// The stand-in's side of the boundary lives here: main memory, the interrupt lines, and the
// command stream as the write-gather pipe hands it on.
#pragma once

#include <gctypes.h>
#include <tevtest/gpu_device.h>

#include <cstddef>
#include <cstdint>

// The built-in GPU's module table (the reference GPU, host/gpu/module).
extern "C" const tevtest_gpu_module* tevtest_builtin_gpu(void);

namespace hostsdk {

struct GpuPort {
  const tevtest_gpu_module* module = nullptr;
  tevtest_gpu* gpu = nullptr;
  bool host_driven = false;  // the GPU works inside write_fifo, on the writing thread
};

// The GPU of the process, created on first use (the PE window may be used before GX_Init)
// and never destroyed. The module was chosen and checked when the program started.
GpuPort& Gpu();

// Tells the GPU where its command FIFO is, [base, base + size), and connects the
// write-gather pipe to it. Called once, by GX_Init.
void StartGpu(void* base, u32 size);
// Whether StartGpu has run.
bool GpuStarted();
// The block StartGpu was given, or nullptr.
const uint8_t* GpuFifoBlock();

// One burst from the write-gather pipe, to the GPU (the pipe calls it only once connected).
// The GPU gets the bursts later, all together, when the CPU waits for it (RunPendingGpuWork,
// WaitForGpu) or its PE registers are accessed: a host-driven GPU would not work on them
// before, and a GPU with a thread of its own is woken once per wait, not once per burst.
void SendToGpu(const uint8_t* burst, size_t size);
// Hands the bursts waiting for the GPU to it now (before a PE register access, so that the
// GPU and a capture see the stream and the accesses in the program's order).
void HandOnStagedBursts();
// Bytes sent to the GPU so far.
uint64_t BytesSentToGpu();

// Connects the write-gather pipe to the GPU (bursts before that are dropped).
void ConnectPipe();

// The CPU waits for the GPU: everything sent to it is handed on. A host-driven GPU executes
// it now, on the calling thread (sync), and the interrupts it raises are this thread's to
// take (DoDeviceWorkHere); a GPU with a thread of its own works on it there. Called when a
// thread sleeps (LWP_ThreadSleep) or reads the PE registers. Does nothing before GX_Init;
// for a host-driven GPU, nothing while another thread is in a call of the GPU (that call
// does the work).
void RunPendingGpuWork();
// As RunPendingGpuWork, and returns once the GPU has executed everything sent to it (the
// pipe made synchronous, a test waiting for the GPU).
void WaitForGpu();

// Asks for the GPU on a thread of its own when it is created (a test's choice; later it
// changes nothing).
void RequestGpuThread();

}  // namespace hostsdk

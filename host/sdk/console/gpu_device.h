// The emulated GPU as the SDK stand-in owns it: PE registers, command FIFO, command
// processor and pixel pipeline, plus the host-only observers that tests install.
#pragma once

#include <gctypes.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "gpu/frontend/command_fifo.h"
#include "gpu/frontend/command_processor.h"
#include "gpu/frontend/pe_registers.h"
#include "gpu/pixel_pipeline.h"

namespace hostsdk {

struct GpuDevice {
  GpuDevice();

  // Exists from the start: the PE window can be read and written before GX_Init.
  hostgpu::PeRegisters pe;

  // Where the GPU's work runs, fixed by StartGpu: on a GPU thread of its own, or (the
  // default) on the CPU's threads whenever they wait for it (RunPendingGpuWork).
  bool own_thread = false;

  // Created by StartGpu; never destroyed (the GPU thread may still run at exit).
  hostgpu::CommandFifo* fifo = nullptr;
  hostgpu::PixelPipeline* pipeline = nullptr;
  hostgpu::CommandProcessor* processor = nullptr;

  // FIFO tap (on once a test has started it; the processor records only then).
  std::atomic<bool> tap_on{false};
  std::mutex tap_lock;
  std::vector<uint8_t> tap;  // guarded by tap_lock

  // Draw-done hook; `has_hook` lets the GPU pass by without the lock when there is none.
  std::mutex hook_lock;
  std::function<void()> draw_done_hook;  // guarded by hook_lock
  std::atomic<bool> has_hook{false};
};

// The one GPU of the process (leaked on purpose, like every object its threads use).
GpuDevice& Gpu();

// Sets up the command FIFO in [base, base + size), connects the write-gather pipe to it and
// starts the GPU thread when the GPU has one. Called once, by GX_Init.
void StartGpu(void* base, u32 size);

// Connects the write-gather pipe to the command FIFO (bursts before that are dropped). With
// `inline_processor` (a GPU without a thread) the pipe runs the GPU's pending work itself
// when the FIFO has no room for a burst, and after every burst while the pipe is
// synchronous.
void ConnectPipe(hostgpu::CommandFifo* fifo, hostgpu::CommandProcessor* inline_processor);

// A GPU without a thread of its own works when a CPU thread waits for it: everything that
// has reached the FIFO is executed now, on the calling thread, and the interrupts it raises
// are this thread's to take (DoDeviceWorkHere). Called when a thread sleeps
// (LWP_ThreadSleep), when the pipe finds the FIFO full, when the CPU reads the PE registers
// and when a test waits for the GPU. Does nothing for a GPU with a thread, or before GX_Init.
void RunPendingGpuWork();

}  // namespace hostsdk

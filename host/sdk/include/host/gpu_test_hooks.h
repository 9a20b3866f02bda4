// Host-only hooks into the emulated GPU for tests and benchmarks (nothing like them exists
// on the console). All of them are meant for the thread that writes the pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/gpu_state.h"

namespace hostsdk::test {

// Where the GPU's work runs. By default on the CPU's own threads, whenever one waits for it:
// what has reached the command FIFO is executed when a thread sleeps in LWP_ThreadSleep,
// when the pipe finds the FIFO full, when the PE registers are read and when a test waits
// for the GPU (WaitForGpuIdle); the interrupts it raises are taken by that thread as soon as
// it has interrupts enabled. RunGpuOnItsOwnThread, called before GX_Init, gives the GPU a
// thread of its own instead, running concurrently with the CPU (after GX_Init it changes
// nothing).
void RunGpuOnItsOwnThread();
bool GpuRunsOnItsOwnThread();

// Returns once the GPU front end has taken and handled every byte that reached the command
// FIFO, and waits for more (a GPU without a thread does that work here). Bytes still in the
// write-gather buffer have not reached it.
void WaitForGpuIdle();

// The FIFO tap: from StartFifoTap on, every byte the GPU front end takes from the FIFO is
// recorded. TakeFifoTap returns the bytes recorded so far and clears the record; call
// WaitForGpuIdle first to be sure the GPU has taken everything sent.
void StartFifoTap();
std::vector<uint8_t> TakeFifoTap();

// When on, every burst the pipe hands to the FIFO waits until the GPU has handled it (and
// raised whatever interrupt it raises) before the writer goes on.
void SetSynchronousPipe(bool on);

// Appends raw bytes to the write-gather pipe, exactly as that many U8 stores would.
void FeedPipe(const void* bytes, size_t size);
// Bytes waiting in the write-gather buffer for their burst to fill.
size_t PipeBytesPending();

struct GpuCounters {
  uint64_t draws = 0;            // draw commands handed to the pixel pipeline
  uint64_t draw_dones = 0;       // draw-done requests reached
  uint64_t unknown_bytes = 0;    // unknown opcodes skipped
  uint64_t bytes_received = 0;   // bytes taken from the FIFO
  uint64_t fifo_full_waits = 0;  // times the pipe found the FIFO full and waited
};
GpuCounters ReadGpuCounters();

// The GPU's register state. Call only after WaitForGpuIdle.
const hostgpu::GpuState& GpuRegisters();

// Runs `hook` where the GPU works (its own thread, or the thread that waits for it) each
// time a draw-done request is reached, before the finish status is set. An empty function removes it. Install it while the GPU is idle.
void SetDrawDoneHook(std::function<void()> hook);

// The last DCInvalidateRange call: address and length.
struct CacheRange {
  const void* address = nullptr;
  uint32_t length = 0;
};
CacheRange LastDataCacheInvalidation();

// Calls of LWP_ThreadSleep so far (each one sleeps until a broadcast).
uint64_t ThreadSleepCount();

// The block GX_Init was given for the command FIFO (FIFO offsets in the GPU's messages are
// relative to it), or nullptr before GX_Init.
const uint8_t* FifoBlock();

}  // namespace hostsdk::test

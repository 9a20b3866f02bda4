// Host-only hooks into the emulated GPU for tests and benchmarks (nothing like them exists
// on the console). All of them are meant for the thread that writes the pipe.
//
// Most are the stand-in's own and work with any GPU behind the GPU boundary. Those marked
// "reference GPU" look behind the boundary at the built-in reference GPU: the reference GPU's
// test library (gpu_reference_test_hooks) provides them, and with another GPU loaded
// (TEVTEST_GPU) they see nothing.
//
// Two environment variables make the stand-in record a whole run of a program for tests that
// start it as a process of its own:
//   TEVTEST_FIFO_RECORD=FILE      every byte the pipe sends to the GPU, from GX_Init on, in
//                                 order and unchanged, whole 32-byte bursts; bytes still
//                                 waiting in the write-gather buffer never reach the GPU and
//                                 are not in it.
//   TEVTEST_MEMALIGN_RECORD=FILE  one line per memalign call, in order:
//                                 "memalign ALIGNMENT SIZE physical 0xADDRESS" (the block's
//                                 physical address, as an EFB copy addresses it), or
//                                 "memalign ALIGNMENT SIZE failed".
// A file that cannot be created stops the program with a line naming it and status 2.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The reference GPU's register file (host/gpu/gpu_state.h, for those who look into it).
namespace hostgpu {
struct GpuState;
}

namespace hostsdk::test {

// Where the GPU's work runs. The built-in reference GPU works on the CPU's own thread,
// whenever it waits for it: what has reached the command FIFO is executed when the thread
// sleeps in LWP_ThreadSleep, when the GPU finds its FIFO full, when the PE registers are read
// and when a test waits for the GPU (WaitForGpuIdle); the interrupts it raises are taken by
// that thread as soon as it has interrupts enabled. RunGpuOnItsOwnThread, called before
// GX_Init, asks the GPU for a thread of its own instead (TEVTEST_HOST_PREFERS_GPU_THREAD),
// running concurrently with the CPU (after GX_Init it changes nothing). GpuRunsOnItsOwnThread
// tells what the GPU chose.
void RunGpuOnItsOwnThread();
bool GpuRunsOnItsOwnThread();

// Returns once the GPU has executed every command sent to it (the boundary's sync; a GPU
// without a thread does that work here). Bytes still in the write-gather buffer have not
// been sent.
void WaitForGpuIdle();

// The FIFO tap: from StartFifoTap on, every byte the pipe sends to the GPU is recorded.
// TakeFifoTap returns the bytes recorded so far and clears the record.
void StartFifoTap();
std::vector<uint8_t> TakeFifoTap();

// When on, every burst the pipe hands to the GPU waits until the GPU has handled it (and
// raised whatever interrupt it raises; a GPU without a thread executes it there) before the
// writer goes on.
void SetSynchronousPipe(bool on);

// Appends raw bytes to the write-gather pipe, exactly as that many U8 stores would.
void FeedPipe(const void* bytes, size_t size);
// Bytes waiting in the write-gather buffer for their burst to fill.
size_t PipeBytesPending();

// Bytes the pipe has sent to the GPU so far.
uint64_t BytesSentToGpu();

// Reference GPU: its counters.
struct GpuCounters {
  uint64_t draws = 0;            // draw commands handed to the pixel pipeline
  uint64_t draw_dones = 0;       // draw-done requests reached
  uint64_t unknown_bytes = 0;    // unknown opcodes skipped
  uint64_t bytes_received = 0;   // bytes the front end has taken from the FIFO
  uint64_t fifo_full_waits = 0;  // times the pipe found the FIFO full and waited
};
GpuCounters ReadGpuCounters();

// Reference GPU: its register state. Call only after WaitForGpuIdle.
const hostgpu::GpuState& GpuRegisters();

// Reference GPU: runs `hook` where the GPU works, each time a draw-done request is reached,
// before the finish status is set. An empty function removes it. Install it while the GPU is
// idle.
void SetDrawDoneHook(std::function<void()> hook);

// The last DCInvalidateRange call: address and length.
struct CacheRange {
  const void* address = nullptr;
  uint32_t length = 0;
};
CacheRange LastDataCacheInvalidation();

// Every memalign call of the process so far, in order, with its result (nullptr when it
// failed).
struct MemalignCall {
  size_t alignment = 0;
  size_t size = 0;
  const void* block = nullptr;
};
std::vector<MemalignCall> MemalignCalls();

// How long LWP_ThreadSleep watches the GPU wait inside one incomplete packet before it says
// on standard error that the wait cannot end (10 s unless set).
void SetGpuStallReportDelay(std::chrono::nanoseconds delay);

// Calls of LWP_ThreadSleep so far (each one sleeps until a broadcast).
uint64_t ThreadSleepCount();

// The block GX_Init was given for the command FIFO (FIFO offsets in the GPU's messages are
// relative to it), or nullptr before GX_Init.
const uint8_t* FifoBlock();

}  // namespace hostsdk::test

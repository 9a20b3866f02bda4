// Host-only records of a run for tests (documented in host_test/gpu_test_hooks.h): the bytes the
// pipe sends to the GPU (the FIFO tap and TEVTEST_FIFO_RECORD), and the memalign calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hostsdk {

// Called once by StartGpu. When TEVTEST_FIFO_RECORD names a file, every byte handed to
// RecordFifoBytes from here on goes into it, and the file is closed at exit.
void StartFifoRecord();

// Whether the FIFO record or the tap is on (most runs have neither).
extern std::atomic<bool> fifo_watched;
void RecordFifoBytesNow(const uint8_t* bytes, size_t size);

// The pipe's thread: bytes about to go to the GPU.
inline void RecordFifoBytes(const uint8_t* bytes, size_t size) {
  if (fifo_watched.load(std::memory_order_relaxed)) RecordFifoBytesNow(bytes, size);
}

// memalign: one call and its result (nullptr when it failed).
void RecordMemalign(size_t alignment, size_t size, const void* block);

}  // namespace hostsdk

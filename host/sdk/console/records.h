// Host-only records of a run for tests (documented in host/gpu_test_hooks.h): the bytes the
// GPU front end takes from the FIFO, and the memalign calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/frontend/command_fifo.h"

namespace hostsdk {

// Called once by StartGpu. When TEVTEST_FIFO_RECORD names a file, every byte handed to
// RecordFifoBytes from here on goes into it; at exit `fifo` is drained first, so the file ends
// with the last whole burst the pipe sent.
void StartFifoRecord(hostgpu::CommandFifo* fifo);

// Whether StartFifoRecord found a file to record into.
bool FifoRecording();

// GPU thread: bytes the front end has just taken from the FIFO.
void RecordFifoBytes(const uint8_t* bytes, size_t size);

// memalign: one call and its result (nullptr when it failed).
void RecordMemalign(size_t alignment, size_t size, const void* block);

}  // namespace hostsdk

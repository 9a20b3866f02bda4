// Shared helpers of the platform tests: one GPU per process, and capturing exactly the
// bytes that a piece of code sends to the GPU.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "gpu/gpu_state.h"

namespace platform_test {

using Bytes = std::vector<uint8_t>;

// The style of the death tests that start the GPU inside the child. "threadsafe" starts each
// in a fresh run of the test executable, which user-mode emulation cannot do (the kernel
// cannot start a target executable); there they fork ("fast"), which is as good when, as in
// these tests, the GPU and interrupt threads are started inside the child only, so that the
// fork takes no thread with it.
#ifdef TEVTEST_UNDER_EMULATOR
inline constexpr const char* kDeathTestStyle = "fast";
#else
inline constexpr const char* kDeathTestStyle = "threadsafe";
#endif

// CGX_Init, once per process (ctest runs every test in a process of its own; a direct run
// of the whole binary shares one GPU).
void StartGpu();

// The GPU's registers right after CGX_Init (everything it wrote has been handled).
const hostgpu::GpuState& StateAfterInit();

// Pads the write-gather buffer with NOPs up to the next burst, so that the next byte
// written starts a burst. Returns the number of NOPs written.
size_t CompleteBurst();

// Runs `write` and returns exactly the bytes it sent, as the GPU front end received them.
// The GPU has handled all of them when this returns.
Bytes Capture(const std::function<void()>& write);

// Stream position (bytes received by the GPU so far) once everything written has arrived.
uint64_t StreamPosition();

// Writes `bytes` into the pipe as they are, packet boundaries or not.
void Feed(const Bytes& bytes);

// Byte builders for expected streams.
void Append(Bytes& out, std::initializer_list<uint8_t> bytes);
void AppendU32(Bytes& out, uint32_t value);
void AppendF32(Bytes& out, float value);
void AppendBpLoad(Bytes& out, uint32_t word);
Bytes Concat(std::initializer_list<Bytes> parts);

float AsFloat(uint32_t bits);

}  // namespace platform_test

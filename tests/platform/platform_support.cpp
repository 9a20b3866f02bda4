/*
 * Starts the GPU on first use and brackets test code so that its bytes can be told apart from
 * everything else in the stream. The GPU receives whole bursts of 32 bytes, so the helpers first
 * pad the pipe, then wait for idle, and only then read counters, registers or the tap. In the
 * other order, a partial burst would still sit in the pipe. The builders assemble expected streams
 * in the same big-endian order.
 */
#include "platform_support.h"

#include <gtest/gtest.h>

#include <bit>

#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"

namespace platform_test {

namespace {
const hostgpu::GpuState& InitOnce() {
  // A static initialiser runs once, and the lambda returns by value, so this stays a snapshot that
  // later register writes do not change.
  static const hostgpu::GpuState after_init = [] {
    CGX_Init();
    CompleteBurst();
    hostsdk::test::WaitForGpuIdle();
    return hostsdk::test::GpuRegisters();
  }();
  return after_init;
}
}  // namespace

void StartGpu() { InitOnce(); }

const hostgpu::GpuState& StateAfterInit() { return InitOnce(); }

size_t CompleteBurst() {
  const size_t pending = hostsdk::test::PipeBytesPending();
  // Without this return an empty pipe would get a full burst of 32 NOPs; with 31 bytes pending,
  // one NOP is enough.
  if (pending == 0) return 0;
  const Bytes nops(32 - pending, 0x00);
  hostsdk::test::FeedPipe(nops.data(), nops.size());
  return nops.size();
}

Bytes Capture(const std::function<void()>& write) {
  StartGpu();
  CompleteBurst();
  hostsdk::test::WaitForGpuIdle();
  // Started only once the GPU is idle, so earlier bytes and their padding stay out of the capture.
  hostsdk::test::StartFifoTap();
  write();
  const size_t padding = CompleteBurst();
  hostsdk::test::WaitForGpuIdle();
  Bytes received = hostsdk::test::TakeFifoTap();
  EXPECT_GE(received.size(), padding);
  for (size_t i = received.size() - padding; i < received.size(); ++i)
    EXPECT_EQ(received[i], 0x00) << "padding byte " << i;
  received.resize(received.size() - padding);
  return received;
}

uint64_t StreamPosition() {
  CompleteBurst();
  hostsdk::test::WaitForGpuIdle();
  return hostsdk::test::ReadGpuCounters().bytes_received;
}

void Feed(const Bytes& bytes) { hostsdk::test::FeedPipe(bytes.data(), bytes.size()); }

void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendU32(Bytes& out, uint32_t value) {
  Append(out, {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
               static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void AppendF32(Bytes& out, float value) { AppendU32(out, std::bit_cast<uint32_t>(value)); }

void AppendBpLoad(Bytes& out, uint32_t word) {
  out.push_back(0x61);
  AppendU32(out, word);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace platform_test

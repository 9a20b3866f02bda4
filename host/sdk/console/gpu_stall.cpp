/*
 * Compares successive samples of where the GPU stands in its command stream to recognise a wait
 * that makes no progress. A sample exists only while the module says it is waiting inside a
 * packet, and two equal samples in a row produce the one message. The delay setting is shared by
 * the process, while the sample history belongs to each watch.
 */
#include "gpu_stall.h"

#include <atomic>
#include <cstdio>

#include "gpu_port.h"

namespace hostsdk {
namespace {

std::atomic<int64_t> stall_report_delay_ns{std::chrono::nanoseconds(std::chrono::seconds(10)).count()};

}  // namespace

std::chrono::nanoseconds GpuStallReportDelay() {
  return std::chrono::nanoseconds(stall_report_delay_ns.load(std::memory_order_relaxed));
}

void SetGpuStallReportDelay(std::chrono::nanoseconds delay) {
  stall_report_delay_ns.store(delay.count(), std::memory_order_relaxed);
}

void GpuStallWatch::Check() {
  if (reported_) return;
  if (!GpuStarted()) return;
  GpuPort& port = Gpu();
  if (port.module->waiting_inside_packet == nullptr) return;  // a GPU that cannot tell
  const uint64_t sent = BytesSentToGpu();
  uint8_t opcode = 0;
  uint32_t offset = 0;
  std::optional<Seen> now;
  if (port.module->waiting_inside_packet(port.gpu, &opcode, &offset))
    now = Seen{opcode, offset, sent};
  // Two empty samples also compare equal, so the first test keeps a GPU outside any packet from
  // counting as stalled.
  const bool stalled = now && now == last_;
  last_ = now;
  if (!stalled) return;
  reported_ = true;
  const double seconds = std::chrono::duration<double>(GpuStallReportDelay()).count();
  std::fprintf(stderr,
               "GPU: stalled for %.3g s inside an incomplete packet (command 0x%02X at FIFO "
               "offset 0x%05X): it waits for the rest of it, so this wait for the GPU does "
               "not end\n",
               seconds, unsigned{now->opcode}, static_cast<unsigned>(now->ring_offset));
}

}  // namespace hostsdk

#include "gpu_stall.h"

#include <atomic>
#include <cstdio>

#include "gpu_device.h"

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
  const hostgpu::CommandProcessor* processor = Gpu().processor;
  if (!processor) return;
  const uint64_t received = processor->counters().bytes_received.load(std::memory_order_seq_cst);
  const auto inside = processor->WaitingInsidePacket();
  std::optional<Seen> now;
  if (inside) now = Seen{inside->opcode, inside->ring_offset, received};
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

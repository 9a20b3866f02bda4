// A wait for the GPU that cannot end: the commands sent so far stop inside a packet, so the
// GPU waits for the rest of it and never reaches what the wait waits for (a draw-done
// request, say, that was taken as part of that packet). The console hangs then without a
// word; the stand-in hangs too, but says so once on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace hostsdk {

// How long a wait watches the GPU stand still inside one packet before it says so
// (10 s; tests shorten it).
std::chrono::nanoseconds GpuStallReportDelay();
void SetGpuStallReportDelay(std::chrono::nanoseconds delay);

// Kept by one wait and called every GpuStallReportDelay() while it waits. Reports once when
// two calls in a row find the GPU waiting inside the same packet with no byte arrived
// between them.
class GpuStallWatch {
 public:
  void Check();

 private:
  struct Seen {
    uint8_t opcode;
    uint32_t ring_offset;
    uint64_t bytes_sent;
    bool operator==(const Seen&) const = default;
  };
  std::optional<Seen> last_;
  bool reported_ = false;
};

}  // namespace hostsdk

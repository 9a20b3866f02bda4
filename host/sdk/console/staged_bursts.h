// Bursts the write-gather pipe has released, waiting to be handed to the GPU in one
// write_fifo when the CPU waits for it. A host-driven GPU works only when the host syncs it,
// so bytes handed to it earlier would only wait inside it; a GPU with a thread of its own
// would be woken for every burst. Gathered here, a capture's few hundred bytes cross the
// boundary in one call (and one wake-up) instead of one per 32-byte burst.
//
// One thread adds (the pipe's); any thread may hand on, one at a time (the caller holds the
// GPU's one-call-at-a-time flag), also while the pipe's thread adds.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace hostsdk {

class StagedBursts {
 public:
  static constexpr uint32_t kBurst = 32;
  static constexpr uint32_t kSize = 2048;  // a whole number of bursts

  // Pipe's thread: whether another burst fits.
  bool HasRoom() const {
    const uint64_t waiting =
        staged_.load(std::memory_order_relaxed) - handed_.load(std::memory_order_acquire);
    return waiting + kBurst <= kSize;
  }
  // Pipe's thread: appends one burst (HasRoom must hold).
  void Add(const uint8_t* burst) {
    const uint64_t at = staged_.load(std::memory_order_relaxed);
    std::memcpy(bytes_ + at % kSize, burst, kBurst);
    staged_.store(at + kBurst, std::memory_order_release);
  }
  // Any thread: whether bursts wait to be handed on.
  bool Empty() const {
    return handed_.load(std::memory_order_acquire) == staged_.load(std::memory_order_acquire);
  }
  // One thread at a time: gives every staged byte, in order, to `take(bytes, n)` (in at most
  // two pieces, where the ring wraps).
  template <typename Take>
  void HandOn(Take&& take) {
    const uint64_t end = staged_.load(std::memory_order_acquire);
    uint64_t at = handed_.load(std::memory_order_relaxed);
    while (at != end) {
      const uint32_t offset = static_cast<uint32_t>(at % kSize);
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - at, kSize - offset));
      take(bytes_ + offset, n);
      at += n;
    }
    handed_.store(at, std::memory_order_release);
  }

 private:
  alignas(64) uint8_t bytes_[kSize] = {};
  std::atomic<uint64_t> staged_{0};  // bytes added (pipe's thread)
  std::atomic<uint64_t> handed_{0};  // bytes handed on
};

}  // namespace hostsdk

// The GPU command FIFO: a ring of 32-byte bursts inside a block of main memory.
//
// The CPU side (the write-gather pipe) appends whole bursts; the command processor reads
// bytes and hands space back once it has handled them. Positions are byte counts since the
// start and never wrap; the ring offset is the position modulo the ring size. When the ring
// is full the writer waits for the GPU instead of overwriting unread commands; the GPU never
// waits for the CPU except for data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sync/doorbell.h"

namespace hostgpu {

using hostsync::Doorbell;

class CommandFifo {
 public:
  static constexpr uint32_t kBurst = 32;

  // `size` is rounded down to whole bursts; it must be at least one burst.
  CommandFifo(uint8_t* base, uint32_t size);
  CommandFifo(const CommandFifo&) = delete;
  CommandFifo& operator=(const CommandFifo&) = delete;

  uint8_t* base() const { return base_; }
  uint32_t size() const { return size_; }

  // --- CPU side -------------------------------------------------------------------------
  // Appends one burst, waiting while the ring has no room for it.
  void PushBurst(const uint8_t* burst);
  // Whether PushBurst would find room at once.
  bool HasRoomForBurst() const {
    return write_.load(std::memory_order_relaxed) + kBurst -
               released_.load(std::memory_order_seq_cst) <=
           size_;
  }
  // Bytes the ring has room for now.
  size_t Room() const {
    return static_cast<size_t>(size_ - (write_.load(std::memory_order_relaxed) -
                                        released_.load(std::memory_order_seq_cst)));
  }
  // Appends any number of bytes, as much at a time as the ring has room for (waiting while
  // it has none).
  void Push(const uint8_t* bytes, size_t size);
  // Number of times PushBurst found the ring full and had to wait.
  uint64_t FullWaits() const { return full_waits_.load(std::memory_order_relaxed); }
  // Returns once the command processor has taken every byte in the ring and waits for more.
  void WaitUntilDrained();

  // --- GPU side -------------------------------------------------------------------------
  // Write position as last published (non-blocking).
  uint64_t WritePosition() const { return write_.load(std::memory_order_seq_cst); }
  // Blocks until data beyond `position` has arrived; returns the new write position.
  // Everything before `position` is released, and the reader counts as drained at
  // `position` while it waits. Once the FIFO is closed and holds nothing beyond `position`,
  // returns `position`.
  uint64_t WaitForData(uint64_t position);
  // Everything before `position` is handled: its space may be reused.
  void Release(uint64_t position);
  // The reader has handled everything up to `position`, the write position it last read:
  // the space is released and the FIFO counts as drained there.
  void ReaderCaughtUp(uint64_t position);

  // No more data will come: the reader's waits for data end (the console's FIFO is never
  // closed; a GPU that is retired before the process ends is).
  void Close();

 private:
  uint8_t* const base_;
  const uint32_t size_;

  std::atomic<uint64_t> write_{0};                  // bytes pushed
  uint32_t write_offset_ = 0;                       // write_ modulo size_ (writer only)
  std::atomic<uint64_t> released_{0};               // bytes the reader has handed back
  std::atomic<uint64_t> drained_at_{~uint64_t{0}};  // reader waits for data at this position
  std::atomic<uint64_t> full_waits_{0};
  std::atomic<bool> closed_{false};

  Doorbell data_bell_;   // reader sleeps here for data
  Doorbell space_bell_;  // writer sleeps here for room
  Doorbell drain_bell_;  // WaitUntilDrained sleeps here
};

}  // namespace hostgpu

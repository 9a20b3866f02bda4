/*
 * Carries a byte stream from one writer to one reader through a ring, without a lock. The writer
 * copies bytes in and then advances write_; the reader advances released_ as it finishes, and the
 * difference is what the ring still holds. Each position is stored before its bell rings, so a
 * woken sleeper sees the new value.
 */
#include "command_fifo.h"

#include <algorithm>
#include <cstring>

namespace hostgpu {

CommandFifo::CommandFifo(uint8_t* base, uint32_t size)
    : base_(base), size_(size / kBurst * kBurst) {}

void CommandFifo::PushBurst(const uint8_t* burst) {
  const uint64_t at = write_.load(std::memory_order_relaxed);  // only this thread writes it
  // The ring holds at - released_ bytes: with size 64, at 96 and released_ 32 it is full, and a
  // burst fits once released_ reaches 64.
  auto has_room = [&] { return at + kBurst - released_.load(std::memory_order_seq_cst) <= size_; };
  if (!has_room()) {
    full_waits_.fetch_add(1, std::memory_order_relaxed);
    space_bell_.WaitUntil(has_room);
  }
  // The size is a whole number of bursts, so a burst never straddles the end of the ring.
  std::memcpy(base_ + write_offset_, burst, kBurst);
  write_offset_ = write_offset_ + kBurst == size_ ? 0 : write_offset_ + kBurst;
  write_.store(at + kBurst, std::memory_order_seq_cst);
  data_bell_.Ring();
}

void CommandFifo::Push(const uint8_t* bytes, size_t size) {
  // An earlier push of odd length can leave the offset inside a burst, where PushBurst's fixed
  // copy could run past the ring's end.
  if (size == kBurst && write_offset_ % kBurst == 0) {  // the pipe's case
    PushBurst(bytes);
    return;
  }
  uint64_t at = write_.load(std::memory_order_relaxed);  // only this thread writes it
  while (size != 0) {
    auto room = [&] {
      return static_cast<size_t>(size_ - (at - released_.load(std::memory_order_seq_cst)));
    };
    if (room() == 0) {
      full_waits_.fetch_add(1, std::memory_order_relaxed);
      space_bell_.WaitUntil([&] { return room() != 0; });
    }
    const size_t n = std::min<size_t>({size, room(), size_ - write_offset_});
    std::memcpy(base_ + write_offset_, bytes, n);
    write_offset_ = static_cast<uint32_t>(write_offset_ + n == size_ ? 0 : write_offset_ + n);
    at += n;
    bytes += n;
    size -= n;
    // Published piece by piece, so that the reader can free room for a push larger than the ring.
    write_.store(at, std::memory_order_seq_cst);
    data_bell_.Ring();
  }
}

void CommandFifo::WaitUntilDrained() {
  // drained_at_ starts at all ones, so a new FIFO does not count as drained until the reader has
  // first caught up.
  drain_bell_.WaitUntil([&] {
    return drained_at_.load(std::memory_order_seq_cst) == write_.load(std::memory_order_seq_cst);
  });
}

uint64_t CommandFifo::WaitForData(uint64_t position) {
  uint64_t end = write_.load(std::memory_order_seq_cst);
  if (end != position) return end;
  // Space goes back before the reader sleeps; otherwise a writer waiting for room and the reader
  // could wait for each other.
  ReaderCaughtUp(position);
  data_bell_.WaitUntil([&] {
    end = write_.load(std::memory_order_seq_cst);
    return end != position || closed_.load(std::memory_order_seq_cst);
  });
  return end;
}

void CommandFifo::Close() {
  closed_.store(true, std::memory_order_seq_cst);
  data_bell_.Ring();
}

void CommandFifo::Release(uint64_t position) {
  released_.store(position, std::memory_order_seq_cst);
  space_bell_.Ring();
}

void CommandFifo::ReaderCaughtUp(uint64_t position) {
  Release(position);
  drained_at_.store(position, std::memory_order_seq_cst);
  drain_bell_.Ring();
}

}  // namespace hostgpu

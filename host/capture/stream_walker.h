// Follows a command stream packet by packet, as the GPU's front end cuts it, and keeps the
// register state it loads: BP (with the BP mask), CP and the XF registers. It executes
// nothing; the recorder uses it to find EFB copies and draw-done requests, the replay tool to
// name where in the stream a divergence lies and what the registers held there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tevcapture {

struct StreamRegisters {
  std::array<uint32_t, 0x100> bp{};       // content bits 0-23 of the last load
  std::array<uint32_t, 0x100> cp{};
  std::array<uint32_t, 0x100> xf_regs{};  // XF 0x1000-0x10FF
};

// A BP load has taken effect: `address` holds its new content; `position` is the stream
// position of the packet's opcode.
using BpLoadObserver = std::function<void(uint8_t address, uint64_t position)>;

class StreamWalker {
 public:
  explicit StreamWalker(BpLoadObserver on_bp = {}) : on_bp_(std::move(on_bp)) {}

  // The next bytes of the stream, in any pieces.
  void Feed(const uint8_t* bytes, size_t size);

  uint64_t position() const { return position_; }  // bytes fed so far
  const StreamRegisters& registers() const { return regs_; }
  uint64_t draws() const { return draws_; }
  uint64_t unknown_bytes() const { return unknown_; }

  // Bytes of one vertex of vertex format `vat` under the current CP state.
  uint32_t VertexSize(unsigned vat) const;

 private:
  void Execute();  // the head of the packet is complete

  BpLoadObserver on_bp_;
  StreamRegisters regs_;
  uint32_t bp_mask_ = 0xFFFFFF;
  uint64_t position_ = 0;
  uint64_t draws_ = 0;
  uint64_t unknown_ = 0;

  // The packet being cut: its head (opcode and fixed fields), then either XF values to take
  // or bytes to skip.
  std::array<uint8_t, 9> head_{};
  unsigned head_have_ = 0;
  unsigned head_need_ = 0;
  uint64_t head_position_ = 0;
  uint64_t skip_ = 0;
  uint32_t xf_address_ = 0;
  uint32_t xf_left_ = 0;  // XF values still to come
  uint32_t xf_word_ = 0;
  unsigned xf_word_bytes_ = 0;
};

// Where an EFB copy with the current registers writes: the physical address and length of
// the rows of tiles it covers. For RGBA8 exactly its 64-byte 4 x 4 tiles; for other formats,
// which the program does not use, whole rows of the stride, one for every four texel rows.
struct CopyRegion {
  uint32_t physical = 0;
  uint32_t length = 0;
};
CopyRegion CopyDestination(const StreamRegisters& regs);

}  // namespace tevcapture

// Follows a command stream packet by packet, as the GPU's front end cuts it, and keeps the
// register state it loads: BP (with the BP mask), CP and the XF registers. It executes
// nothing; the recorder uses it to find EFB copies and draw-done requests, the replay tool to
// name where in the stream a divergence lies and what the registers held there.
#pragma once

#include <tevtest/command_stream.h>
#include <tevtest/registers.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tevcapture {

struct StreamRegisters {
  std::array<uint32_t, 0x100> bp{};       // content bits 0-23 of the last load
  std::array<uint32_t, 0x100> cp{};
  std::array<uint32_t, TEVTEST_XF_REGISTER_COUNT> xf_regs{};  // from TEVTEST_XF_REGISTER_FIRST
};

// A BP load has taken effect: `address` holds its new content; `position` is the stream
// position of the packet's opcode.
using BpLoadObserver = std::function<void(uint8_t address, uint64_t position)>;

class StreamWalker {
 public:
  explicit StreamWalker(BpLoadObserver on_bp = {});
  StreamWalker(const StreamWalker&) = delete;
  StreamWalker& operator=(const StreamWalker&) = delete;
  StreamWalker(StreamWalker&& other) noexcept;
  StreamWalker& operator=(StreamWalker&& other) noexcept;

  // The next bytes of the stream, in any pieces.
  void Feed(const uint8_t* bytes, size_t size);

  uint64_t position() const { return walker_.position; }  // bytes fed so far
  const StreamRegisters& registers() const { return regs_; }
  uint64_t draws() const { return draws_; }
  uint64_t unknown_bytes() const { return unknown_; }

  // Bytes of one vertex of vertex format `vat` under the current CP state.
  uint32_t VertexSize(unsigned vat) const;

 private:
  static void OnPacket(void* self, const tevtest_cmd_packet* packet);
  static void OnXfValue(void* self, uint32_t address, uint32_t value);
  void Attach();  // points the C walker's callbacks at this object
  void LoadBp(uint32_t word, uint64_t position);

  BpLoadObserver on_bp_;
  StreamRegisters regs_;
  uint32_t bp_mask_ = 0xFFFFFF;
  uint64_t draws_ = 0;
  uint64_t unknown_ = 0;
  tevtest_cmd_walker walker_{};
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

// The shortcut for a draw that repeats the previous one, such as the toolkit's quad, drawn
// the same for every capture: its screen-space vertices are taken over instead of being
// loaded and transformed again.
//
// The vertex stage (vertex loader, transform, snapping) reads the draw's opcode, count and
// vertex bytes, the CP words of its vertex format (0x50, 0x60, 0x70 + n, 0x80 + n, 0x90 + n,
// and the matrix indices 0x30 and 0x40), the XF registers 0x1000-0x1057 and the position
// matrix that XF 0x1018 selects in XF memory; nothing after it (scissor, TEV, pixel engine)
// feeds back. The memo keeps all of that and applies only when every part is equal. Draws
// whose vertices carry their own matrix index are never remembered. A vertex stage that
// comes to read more (lighting, normal or texture matrices) must add it to the key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu_state.h"

namespace hostgpu {

class VertexStageMemo {
 public:
  // True when this draw repeats the remembered one under equal registers.
  bool Repeats(const GpuState& state, uint8_t opcode, uint16_t count, const uint8_t* vertices,
               size_t size) const;
  // The vertex stage has just processed this draw (its results are the caller's to keep).
  void Remember(const GpuState& state, uint8_t opcode, uint16_t count, const uint8_t* vertices,
                size_t size);
  void Forget() { valid_ = false; }

 private:
  static constexpr unsigned kXfRegisters = 0x58;  // 0x1000-0x1057
  struct Key {
    uint8_t opcode = 0;
    uint16_t count = 0;
    std::array<uint32_t, 7> cp{};
    std::array<uint32_t, kXfRegisters> xf{};
    std::array<uint32_t, 12> matrix{};
    friend bool operator==(const Key&, const Key&) = default;
  };
  static void ReadRegisters(const GpuState& state, uint8_t opcode, uint16_t count, Key& key);

  bool valid_ = false;
  Key key_;
  std::vector<uint8_t> vertices_;
};

}  // namespace hostgpu

#include "vertex_stage_memo.h"

#include <algorithm>

#include "bits.h"

namespace hostgpu {

void VertexStageMemo::ReadRegisters(const GpuState& state, uint8_t opcode, uint16_t count,
                                    Key& key) {
  const unsigned vat = opcode & 7u;
  key.opcode = opcode;
  key.count = count;
  key.cp = {state.cp[0x30], state.cp[0x40], state.cp[0x50], state.cp[0x60],
            state.cp[0x70 + vat], state.cp[0x80 + vat], state.cp[0x90 + vat]};
  std::copy_n(state.xf_regs.begin(), kXfRegisters, key.xf.begin());
  const unsigned matrix = Bits(state.xf_regs[0x18], 0, 6);
  std::copy_n(state.xf_mem.begin() + 4 * matrix, key.matrix.size(), key.matrix.begin());
}

bool VertexStageMemo::Repeats(const GpuState& state, uint8_t opcode, uint16_t count,
                              const uint8_t* vertices, size_t size) const {
  if (!valid_ || opcode != key_.opcode || count != key_.count || size != vertices_.size() ||
      !std::equal(vertices, vertices + size, vertices_.begin()))
    return false;
  // The registers are compared where they stand (the same parts ReadRegisters keeps), not
  // copied into a key first.
  const unsigned vat = opcode & 7u;
  const std::array<uint32_t, 7> cp = {state.cp[0x30],       state.cp[0x40],       state.cp[0x50],
                                      state.cp[0x60],       state.cp[0x70 + vat], state.cp[0x80 + vat],
                                      state.cp[0x90 + vat]};
  if (cp != key_.cp || !std::equal(key_.xf.begin(), key_.xf.end(), state.xf_regs.begin()))
    return false;
  const unsigned matrix = Bits(state.xf_regs[0x18], 0, 6);
  return std::equal(key_.matrix.begin(), key_.matrix.end(), state.xf_mem.begin() + 4 * matrix);
}

void VertexStageMemo::Remember(const GpuState& state, uint8_t opcode, uint16_t count,
                               const uint8_t* vertices, size_t size) {
  ReadRegisters(state, opcode, count, key_);
  vertices_.assign(vertices, vertices + size);
  valid_ = true;
}

}  // namespace hostgpu

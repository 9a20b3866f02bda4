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
  if (!valid_ || size != vertices_.size() || !std::equal(vertices, vertices + size, vertices_.begin()))
    return false;
  Key key;
  ReadRegisters(state, opcode, count, key);
  return key == key_;
}

void VertexStageMemo::Remember(const GpuState& state, uint8_t opcode, uint16_t count,
                               const uint8_t* vertices, size_t size) {
  ReadRegisters(state, opcode, count, key_);
  vertices_.assign(vertices, vertices + size);
  valid_ = true;
}

}  // namespace hostgpu

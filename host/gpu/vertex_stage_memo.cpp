#include "vertex_stage_memo.h"

#include <algorithm>

#include <tevtest/registers.h>

#include "bits.h"

namespace hostgpu {
namespace {

// The CP registers a draw with `opcode` reads: matrix indices, vertex descriptor, and the
// attribute formats of its vertex format.
std::array<uint32_t, 7> CpRegisters(const GpuState& state, uint8_t opcode) {
  const unsigned vat = opcode & 7u;
  return {state.cp[TEVTEST_CP_MATRIX_INDEX_A], state.cp[TEVTEST_CP_MATRIX_INDEX_B],
          state.cp[TEVTEST_CP_VCD_LO],         state.cp[TEVTEST_CP_VCD_HI],
          state.cp[TEVTEST_CP_VAT_A + vat],    state.cp[TEVTEST_CP_VAT_B + vat],
          state.cp[TEVTEST_CP_VAT_C + vat]};
}

// The first word of the position matrix that the position matrix index selects.
auto PositionMatrix(const GpuState& state) {
  const uint32_t index =
      state.xf_regs[TEVTEST_XF_POSITION_MATRIX_INDEX - TEVTEST_XF_REGISTER_FIRST];
  return state.xf_mem.begin() + 4 * Bits(index, 0, 6);
}

}  // namespace

void VertexStageMemo::ReadRegisters(const GpuState& state, uint8_t opcode, uint16_t count,
                                    Key& key) {
  key.opcode = opcode;
  key.count = count;
  key.cp = CpRegisters(state, opcode);
  std::copy_n(state.xf_regs.begin(), kXfRegisters, key.xf.begin());
  std::copy_n(PositionMatrix(state), key.matrix.size(), key.matrix.begin());
}

bool VertexStageMemo::Repeats(const GpuState& state, uint8_t opcode, uint16_t count,
                              const uint8_t* vertices, size_t size) const {
  if (!valid_ || opcode != key_.opcode || count != key_.count || size != vertices_.size() ||
      !std::equal(vertices, vertices + size, vertices_.begin()))
    return false;
  // The registers are compared where they stand (the same parts ReadRegisters keeps), not
  // copied into a key first.
  return CpRegisters(state, opcode) == key_.cp &&
         std::equal(key_.xf.begin(), key_.xf.end(), state.xf_regs.begin()) &&
         std::equal(key_.matrix.begin(), key_.matrix.end(), PositionMatrix(state));
}

void VertexStageMemo::Remember(const GpuState& state, uint8_t opcode, uint16_t count,
                               const uint8_t* vertices, size_t size) {
  ReadRegisters(state, opcode, count, key_);
  vertices_.assign(vertices, vertices + size);
  valid_ = true;
}

}  // namespace hostgpu

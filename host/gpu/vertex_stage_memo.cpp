#include "vertex_stage_memo.h"

#include <algorithm>

#include "bits.h"
#include "registers.h"

namespace hostgpu {
namespace {

// The CP registers a draw with `opcode` reads: matrix indices, vertex descriptor, and the
// attribute formats of its vertex format.
std::array<uint32_t, 7> CpRegisters(const GpuState& state, uint8_t opcode) {
  const unsigned vat = opcode & 7u;
  return {state.cp[reg::kCpMatrixIndexA],       state.cp[reg::kCpMatrixIndexB],       state.cp[reg::kCpVcdLo],      state.cp[reg::kCpVcdHi],
          state.cp[reg::kCpVatA + vat], state.cp[reg::kCpVatB + vat], state.cp[reg::kCpVatC + vat]};
}

// The first word of the position matrix that XF 0x1018 selects.
auto PositionMatrix(const GpuState& state) {
  return state.xf_mem.begin() + 4 * Bits(state.xf_regs[reg::kXfPositionMatrixIndex - reg::kXfRegisterBase], 0, 6);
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

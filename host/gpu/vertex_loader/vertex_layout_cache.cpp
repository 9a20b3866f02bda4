/*
 * Compares a format's register words with those its stored layout came from; a returned reference
 * also sees that format's later recomputations.
 */
#include "vertex_layout_cache.h"

#include <tevtest/registers.h>

namespace hostgpu {

const VertexLayout& VertexLayoutCache::For(const GpuState& state, unsigned vat) {
  vat &= 7;
  const std::array<uint32_t, 5> words = {
      state.cp[TEVTEST_CP_VCD_LO], state.cp[TEVTEST_CP_VCD_HI], state.cp[TEVTEST_CP_VAT_A + vat],
      state.cp[TEVTEST_CP_VAT_B + vat], state.cp[TEVTEST_CP_VAT_C + vat]};
  Entry& e = entries_[vat];
  // Without `valid`, all-zero registers would match a fresh entry's zeroed words and skip the
  // computation.
  if (!e.valid || e.words != words) {
    e.layout = ComputeVertexLayout(state, vat);
    e.words = words;
    e.valid = true;
  }
  return e.layout;
}

}  // namespace hostgpu

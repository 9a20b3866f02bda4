/*
 * Compares the CP words by value on every lookup, so register writes need no invalidation call;
 * the returned reference shows new contents after a later miss on the same format.
 */
#include "vertex_layout_cache.h"
#include "../registers.h"

namespace hostgpu {

const VertexLayout& VertexLayoutCache::For(const GpuState& state, unsigned vat) {
  vat &= 7;
  const std::array<uint32_t, 5> words = {state.cp[reg::kCpVcdLo], state.cp[reg::kCpVcdHi], state.cp[reg::kCpVatA + vat],
                                         state.cp[reg::kCpVatB + vat], state.cp[reg::kCpVatC + vat]};
  Entry& e = entries_[vat];
  if (!e.valid || e.words != words) {
    e.layout = ComputeVertexLayout(state, vat);
    e.words = words;
    e.valid = true;
  }
  return e.layout;
}

}  // namespace hostgpu

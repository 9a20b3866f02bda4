#include "vertex_layout_cache.h"

namespace hostgpu {

const VertexLayout& VertexLayoutCache::For(const GpuState& state, unsigned vat) {
  vat &= 7;
  const std::array<uint32_t, 5> words = {state.cp[0x50], state.cp[0x60], state.cp[0x70 + vat],
                                         state.cp[0x80 + vat], state.cp[0x90 + vat]};
  Entry& e = entries_[vat];
  if (!e.valid || e.words != words) {
    e.layout = ComputeVertexLayout(state, vat);
    e.words = words;
    e.valid = true;
  }
  return e.layout;
}

}  // namespace hostgpu

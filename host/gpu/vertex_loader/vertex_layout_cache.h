// The vertex layouts of the eight vertex formats, worked out again only when one of the CP
// words a layout is made from (0x50, 0x60, 0x70 + n, 0x80 + n, 0x90 + n) has changed.
#pragma once

#include <array>
#include <cstdint>

#include "vertex_layout.h"

namespace hostgpu {

class VertexLayoutCache {
 public:
  // ComputeVertexLayout(state, vat), from the cache when its CP words are unchanged.
  const VertexLayout& For(const GpuState& state, unsigned vat);

 private:
  struct Entry {
    bool valid = false;
    std::array<uint32_t, 5> words{};
    VertexLayout layout;
  };
  std::array<Entry, 8> entries_;
};

}  // namespace hostgpu

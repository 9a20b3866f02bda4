// Turns the raw vertex stream of a draw command into positions and colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vertex_layout.h"

namespace hostgpu {

struct LoadedVertex {
  float position[3] = {0, 0, 0};  // z is 0 for XY positions
  bool has_color[2] = {false, false};
  uint8_t color[2][4] = {};  // r, g, b, a
  bool has_pos_matrix = false;
  uint8_t pos_matrix = 0;  // per-vertex position matrix index (0-63)
};

// True when draws in this layout can be decoded: the position is direct.
bool LayoutHasDirectPosition(const VertexLayout& layout);

// Decodes up to `count` vertices from `data` (`size` bytes, big-endian), appending them to
// `out`. Stops early if `size` runs out; returns the number decoded.
size_t LoadVertices(const VertexLayout& layout, const uint8_t* data, size_t size, size_t count,
                    std::vector<LoadedVertex>& out);

// One colour in a colour attribute format (0 RGB565 ... 5 RGBA8) to r, g, b, a.
void DecodeVertexColor(unsigned format, const uint8_t* bytes, uint8_t rgba[4]);

}  // namespace hostgpu

// Where each attribute sits inside one vertex of the stream, from the CP's vertex
// descriptor (0x50, 0x60) and the attribute format groups of a vertex format (0x70+n,
// 0x80+n, 0x90+n), decoded by the hardware's bit positions.
#pragma once

#include <array>
#include <cstdint>

#include "../gpu_state.h"

namespace hostgpu {

enum class AttrPresence : uint8_t { None = 0, Direct = 1, Index8 = 2, Index16 = 3 };

// Attribute slots in stream order.
enum AttrSlot : unsigned {
  kPosMatIdx = 0,
  kTexMatIdx0 = 1,  // .. kTexMatIdx0 + 7
  kPosition = 9,
  kNormal = 10,
  kColor0 = 11,
  kColor1 = 12,
  kTexCoord0 = 13,  // .. kTexCoord0 + 7
  kAttrSlotCount = 21,
};

struct AttrLayout {
  AttrPresence presence = AttrPresence::None;
  uint8_t offset = 0;    // byte offset inside the vertex
  uint8_t size = 0;      // bytes in the stream (an index for indexed attributes)
  uint8_t elements = 0;  // components (position 2/3, normal 3/9, colour 3/4, texcoord 1/2)
  uint8_t format = 0;    // component format (U8 0, S8 1, U16 2, S16 3, F32 4) or colour format
  uint8_t frac = 0;      // fraction bits of fixed-point components
};

struct VertexLayout {
  std::array<AttrLayout, kAttrSlotCount> attrs{};
  unsigned stride = 0;       // bytes per vertex
  bool has_indexed = false;  // some attribute is indexed (not modelled beyond its size)
};

// Layout of vertex format `vat` (0-7) under the current CP registers.
VertexLayout ComputeVertexLayout(const GpuState& state, unsigned vat);

}  // namespace hostgpu

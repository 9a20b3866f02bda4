/*
 * Decodes the big-endian vertex bytes of a draw into float positions and 8-bit RGBA colours, using
 * the offsets and formats of a VertexLayout. LoadVertices settles how many whole vertices the data
 * holds, then walks them one stride apart, passing position components to DecodeComponent and
 * direct colours to DecodeVertexColor. Normals and texture coordinates are stepped over by the
 * stride, not decoded.
 */
#include "vertex_loader.h"

#include <cmath>
#include <cstring>

#include "../bits.h"
#include "../diagnostics.h"

namespace hostgpu {
namespace {

// Fixed-point components are value / 2^frac (`scale`, worked out once per attribute).
float DecodeComponent(unsigned format, float scale, const uint8_t* p) {
  switch (format) {
    case 0:
      return static_cast<float>(p[0]) * scale;
    case 1:
      // The signed cast must come before the float conversion: byte 0xFF becomes -1, not 255.
      return static_cast<float>(static_cast<int8_t>(p[0])) * scale;
    case 2:
      return static_cast<float>(ReadBe16(p)) * scale;
    case 3:
      return static_cast<float>(static_cast<int16_t>(ReadBe16(p))) * scale;
    default:
      // Floats ignore the scale, so fraction bits have no effect on them.
      return WordAsFloat(ReadBe32(p));  // F32; 5-7 read like F32
  }
}

unsigned ComponentBytes(unsigned format) { return format <= 1 ? 1 : format <= 3 ? 2 : 4; }

constexpr uint8_t Expand4(uint32_t v) { return static_cast<uint8_t>(v * 17); }
// Copying the top bits into the low ones makes full scale reach 255: 31 gives 248 | 7 = 255, and
// 16 gives 128 | 4 = 132.
constexpr uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
constexpr uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace

void DecodeVertexColor(unsigned format, const uint8_t* p, uint8_t rgba[4]) {
  switch (format) {
    case 0: {  // RGB565
      const uint32_t v = ReadBe16(p);
      rgba[0] = Expand5(Bits(v, 11, 5));
      rgba[1] = Expand6(Bits(v, 5, 6));
      rgba[2] = Expand5(Bits(v, 0, 5));
      rgba[3] = 255;
      break;
    }
    case 1:  // RGB8
    case 2:  // RGBX8: the fourth byte is padding
      rgba[0] = p[0];
      rgba[1] = p[1];
      rgba[2] = p[2];
      rgba[3] = 255;
      break;
    case 3: {  // RGBA4
      const uint32_t v = ReadBe16(p);
      rgba[0] = Expand4(Bits(v, 12, 4));
      rgba[1] = Expand4(Bits(v, 8, 4));
      rgba[2] = Expand4(Bits(v, 4, 4));
      rgba[3] = Expand4(Bits(v, 0, 4));
      break;
    }
    case 4: {  // RGBA6: 24 bits, red in the top six
      const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      rgba[0] = Expand6(Bits(v, 18, 6));
      rgba[1] = Expand6(Bits(v, 12, 6));
      rgba[2] = Expand6(Bits(v, 6, 6));
      rgba[3] = Expand6(Bits(v, 0, 6));
      break;
    }
    default:  // RGBA8 (6 and 7 read alike)
      std::memcpy(rgba, p, 4);
      break;
  }
}

bool LayoutHasDirectPosition(const VertexLayout& layout) {
  return layout.attrs[kPosition].presence == AttrPresence::Direct;
}

size_t LoadVertices(const VertexLayout& layout, const uint8_t* data, size_t size, size_t count,
                    std::vector<LoadedVertex>& out) {
  // Reported but not fatal: index bytes count in the offsets and stride, so direct attributes are
  // still found.
  if (layout.has_indexed) ReportUnsupported(Unsupported::kIndexedAttribute);
  if (!LayoutHasDirectPosition(layout)) {
    ReportUnsupported(Unsupported::kMissingPosition);
    return 0;
  }
  const unsigned stride = layout.stride;
  // Whole vertices only: 50 bytes at stride 16 give 3, and the last 2 bytes are left unread.
  size_t fits = stride == 0 ? 0 : size / stride;
  if (fits < count) {
    ReportUnsupported(Unsupported::kShortVertexData);
    count = fits;
  }
  const AttrLayout& pos = layout.attrs[kPosition];
  const AttrLayout& pmi = layout.attrs[kPosMatIdx];
  const unsigned pos_bytes = ComponentBytes(pos.format);
  // An exact power of two: frac 6 gives 1/64, so a raw 96 decodes to 1.5.
  const float pos_scale = std::ldexp(1.0f, -static_cast<int>(pos.frac));
  out.reserve(out.size() + count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* v = data + i * stride;
    LoadedVertex lv;
    if (pmi.presence == AttrPresence::Direct) {
      lv.has_pos_matrix = true;
      lv.pos_matrix = static_cast<uint8_t>(v[pmi.offset] & 0x3F);
    }
    // With two elements the loop leaves z at its initial 0.
    for (unsigned c = 0; c < pos.elements && c < 3; ++c)
      lv.position[c] = DecodeComponent(pos.format, pos_scale, v + pos.offset + c * pos_bytes);
    for (unsigned ch = 0; ch < 2; ++ch) {
      const AttrLayout& col = layout.attrs[kColor0 + ch];
      // A skipped channel keeps has_color false and its colour bytes zero.
      if (col.presence != AttrPresence::Direct) continue;  // indexed colours are not fetched
      lv.has_color[ch] = true;
      DecodeVertexColor(col.format, v + col.offset, lv.color[ch]);
    }
    out.push_back(lv);
  }
  return count;
}

}  // namespace hostgpu

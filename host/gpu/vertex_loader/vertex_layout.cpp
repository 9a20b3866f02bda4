#include "vertex_layout.h"

#include <tevtest/registers.h>

#include "../bits.h"

namespace hostgpu {
namespace {

unsigned ComponentSize(unsigned format) {
  switch (format) {
    case 0:  // U8
    case 1:  // S8
      return 1;
    case 2:  // U16
    case 3:  // S16
      return 2;
    default:  // F32 (4); the hardware treats 5-7 like F32
      return 4;
  }
}

unsigned ColorSize(unsigned format) {
  switch (format) {
    case 0:
      return 2;  // RGB565
    case 1:
      return 3;  // RGB8
    case 2:
      return 4;  // RGBX8
    case 3:
      return 2;  // RGBA4
    case 4:
      return 3;  // RGBA6
    default:
      return 4;  // RGBA8 (5); 6 and 7 read as four bytes
  }
}

}  // namespace

VertexLayout ComputeVertexLayout(const GpuState& state, unsigned vat) {
  vat &= 7;
  const uint32_t vcd_lo = state.cp[TEVTEST_CP_VCD_LO];
  const uint32_t vcd_hi = state.cp[TEVTEST_CP_VCD_HI];
  const uint32_t vat_a = state.cp[TEVTEST_CP_VAT_A + vat];
  const uint32_t vat_b = state.cp[TEVTEST_CP_VAT_B + vat];
  const uint32_t vat_c = state.cp[TEVTEST_CP_VAT_C + vat];

  VertexLayout layout;
  unsigned offset = 0;
  auto place = [&](unsigned slot, AttrPresence presence, unsigned direct_size) {
    AttrLayout& a = layout.attrs[slot];
    a.presence = presence;
    a.offset = static_cast<uint8_t>(offset);
    switch (presence) {
      case AttrPresence::None:
        a.size = 0;
        break;
      case AttrPresence::Direct:
        a.size = static_cast<uint8_t>(direct_size);
        break;
      case AttrPresence::Index8:
        a.size = 1;
        layout.has_indexed = true;
        break;
      case AttrPresence::Index16:
        a.size = 2;
        layout.has_indexed = true;
        break;
    }
    offset += a.size;
  };

  // Matrix indices: one byte each, present or not (bit 0, bits 1-8 of the low descriptor).
  place(kPosMatIdx, Bits(vcd_lo, 0, 1) ? AttrPresence::Direct : AttrPresence::None, 1);
  for (unsigned i = 0; i < 8; ++i)
    place(kTexMatIdx0 + i, Bits(vcd_lo, 1 + i, 1) ? AttrPresence::Direct : AttrPresence::None, 1);

  {  // Position: bits 9-10; format group A bits 0-8.
    AttrLayout& a = layout.attrs[kPosition];
    a.elements = Bits(vat_a, 0, 1) ? 3 : 2;
    a.format = static_cast<uint8_t>(Bits(vat_a, 1, 3));
    a.frac = static_cast<uint8_t>(Bits(vat_a, 4, 5));
    place(kPosition, AttrPresence(Bits(vcd_lo, 9, 2)), a.elements * ComponentSize(a.format));
  }
  {  // Normal: bits 11-12; group A bits 9-12, NormalIndex3 bit 31.
    AttrLayout& a = layout.attrs[kNormal];
    a.elements = Bits(vat_a, 9, 1) ? 9 : 3;
    a.format = static_cast<uint8_t>(Bits(vat_a, 10, 3));
    const AttrPresence p = AttrPresence(Bits(vcd_lo, 11, 2));
    place(kNormal, p, a.elements * ComponentSize(a.format));
    // Normal, binormal and tangent with three separate indices.
    if ((p == AttrPresence::Index8 || p == AttrPresence::Index16) && a.elements == 9 &&
        Bits(vat_a, 31, 1)) {
      offset += 2u * a.size;
      a.size = static_cast<uint8_t>(a.size * 3);
    }
  }
  for (unsigned c = 0; c < 2; ++c) {  // Colours: bits 13-14 and 15-16; group A bits 13-16, 17-20.
    AttrLayout& a = layout.attrs[kColor0 + c];
    a.elements = Bits(vat_a, 13 + 4 * c, 1) ? 4 : 3;
    a.format = static_cast<uint8_t>(Bits(vat_a, 14 + 4 * c, 3));
    place(kColor0 + c, AttrPresence(Bits(vcd_lo, 13 + 2 * c, 2)), ColorSize(a.format));
  }

  // Texture coordinates: two bits each in the high descriptor; their formats are spread over
  // the three groups (texcoord 4 straddles groups B and C).
  struct TexFmt {
    uint32_t word;
    unsigned pos;
    uint32_t frac_word;
    unsigned frac_pos;
  };
  const TexFmt tex[8] = {
      {vat_a, 21, vat_a, 25}, {vat_b, 0, vat_b, 4}, {vat_b, 9, vat_b, 13},  {vat_b, 18, vat_b, 22},
      {vat_b, 27, vat_c, 0},  {vat_c, 5, vat_c, 9}, {vat_c, 14, vat_c, 18}, {vat_c, 23, vat_c, 27},
  };
  for (unsigned i = 0; i < 8; ++i) {
    AttrLayout& a = layout.attrs[kTexCoord0 + i];
    a.elements = Bits(tex[i].word, tex[i].pos, 1) ? 2 : 1;
    a.format = static_cast<uint8_t>(Bits(tex[i].word, tex[i].pos + 1, 3));
    a.frac = static_cast<uint8_t>(Bits(tex[i].frac_word, tex[i].frac_pos, 5));
    place(kTexCoord0 + i, AttrPresence(Bits(vcd_hi, 2 * i, 2)),
          a.elements * ComponentSize(a.format));
  }

  layout.stride = offset;
  return layout;
}

}  // namespace hostgpu

// The GX set-up calls other than GX_Init.
#include <algorithm>

#include "gx_state.h"

namespace hostsdk::gx {

// The one copy of the GX state the setters edit, built on the first call and returned by
// reference. SendHeldState sends the parts marked dirty; nothing here locks it.
State& Shadow() {
  static State state;
  return state;
}

// Summarises the vertex descriptor for the XF unit, which needs the counts to split up a vertex.
// Colours and texture coordinates count up to the highest one present, not how many there are:
// with TEX2 alone, vcd_hi is nonzero only in bits 4-5 and the count is 3. CLR0 and TEX0 alone give
// 0x11.
u32 VertexAttributeCounts(const State& s) {
  const bool clr0 = (s.vcd_lo >> 13) & 3;
  const bool clr1 = (s.vcd_lo >> 15) & 3;
  const bool normal = (s.vcd_lo >> 11) & 3;
  u32 texcoords = 0;
  for (u32 i = 0; i < 8; ++i)
    if ((s.vcd_hi >> (2 * i)) & 3) texcoords = i + 1;
  const u32 colours = clr1 ? 2 : clr0 ? 1 : 0;
  return Field(colours, 0, 2) | Field(normal ? 1 : 0, 2, 2) | Field(texcoords, 4, 4);
}

// Sends what the setters left in the shadow and clears the flags, so a second call with no change
// between writes nothing. It has to run before a primitive's opcode, because the GPU reads the
// vertices by the layout loaded here.
void SendHeldState() {
  State& s = Shadow();
  if (s.vcd_dirty) {
    LoadCp(TEVTEST_CP_VCD_LO, s.vcd_lo);
    LoadCp(TEVTEST_CP_VCD_HI, s.vcd_hi);
    LoadXf(TEVTEST_XF_VERTEX_COUNTS, VertexAttributeCounts(s));
  }
  for (u32 f = 0; f < 8; ++f) {
    // One bit per vertex format: 0x05 sends formats 0 and 2. The three words of a format go
    // together, since there is no flag for each word.
    if (!(s.vat_dirty & (1u << f))) continue;
    LoadCp(TEVTEST_CP_VAT_A + f, s.vat[f][0]);
    LoadCp(TEVTEST_CP_VAT_B + f, s.vat[f][1]);
    LoadCp(TEVTEST_CP_VAT_C + f, s.vat[f][2]);
  }
  // The channel and texgen counts exist twice, in XF registers and in the BP's GEN_MODE. Their
  // setters raise both flags so that the two units agree when the next primitive arrives.
  if (s.counts_dirty) {
    LoadXf(TEVTEST_XF_COLOR_CHANNEL_COUNT, s.num_chans);
    LoadXf(TEVTEST_XF_TEXGEN_COUNT, s.num_texgens);
  }
  if (s.genmode_dirty) LoadBp(TEVTEST_BP_GEN_MODE, s.genmode);
  s.vcd_dirty = false;
  s.vat_dirty = 0;
  s.counts_dirty = false;
  s.genmode_dirty = false;
}

// TEV combiner inputs (colour / alpha argument numbers of the hardware).
namespace cc {
constexpr u32 kCPrev = 0, kTexC = 8, kTexA = 9, kRasC = 10, kOne = 12, kZero = 15;
}
namespace ca {
// Alpha arguments have their own numbering: zero is 7 here but 15 for colour, so the two sets
// cannot be mixed.
constexpr u32 kAPrev = 0, kTexA = 4, kRasA = 5, kZero = 7;
}

// The stage computes d + (1 - c) * a + c * b, so an input that is to pass unchanged goes in d with
// the others zero.
u32 ColorCombiner(u32 a, u32 b, u32 c, u32 d) {
  // bias zero, op add, clamp on, scale 1, result to the previous-stage register
  return Field(d, TEVTEST_TEV_COLOR_D) | Field(c, TEVTEST_TEV_COLOR_C) |
         Field(b, TEVTEST_TEV_COLOR_B) | Field(a, TEVTEST_TEV_COLOR_A) |
         Field(1, TEVTEST_TEV_CLAMP);
}
u32 AlphaCombiner(u32 a, u32 b, u32 c, u32 d) {
  return Field(d, TEVTEST_TEV_ALPHA_D) | Field(c, TEVTEST_TEV_ALPHA_C) |
         Field(b, TEVTEST_TEV_ALPHA_B) | Field(a, TEVTEST_TEV_ALPHA_A) |
         Field(1, TEVTEST_TEV_CLAMP);
}

// Colour channel of a TEV order as the hardware numbers it.
u32 TevOrderChannel(u8 color) {
  switch (color) {
    case GX_COLOR0:
    case GX_ALPHA0:
    case GX_COLOR0A0:
      return 0;
    case GX_COLOR1:
    case GX_ALPHA1:
    case GX_COLOR1A1:
      return 1;
    case GX_ALPHA_BUMP:
      return 5;
    case GX_ALPHA_BUMPN:
      return 6;
    default:
      return 7;  // zero (GX_COLORZERO, GX_COLORNULL)
  }
}

// Two stages share a register: the even one has bits 0-9, the odd one bits 12-21. The register is
// written whole, so the other stage's half comes from the shadow. Stage 3 changes the upper half
// of register 1. Unlike the vertex state, this is sent at once.
void SetTevOrder(u8 stage, u8 texcoord, u32 texmap, u8 color) {
  State& s = Shadow();
  const u32 half = Field(texmap, 0, 3) | Field(texcoord, 3, 3) |
                   Field(texmap != GX_TEXMAP_NULL ? 1 : 0, 6, 1) |
                   Field(TevOrderChannel(color), 7, 3);
  u32& pair = s.tev_order[(stage / 2) & 7];
  SetField(pair, half, (stage & 1) ? 12 : 0, 10);
  LoadBp(TEVTEST_BP_TEV_ORDER_FIRST + ((stage / 2) & 7u), pair);
}

void SetTevOp(u8 stage, u8 mode) {
  // Stage 0 starts from the rasterized colour, later stages from the previous stage.
  const u32 col = stage == 0 ? cc::kRasC : cc::kCPrev;
  const u32 alp = stage == 0 ? ca::kRasA : ca::kAPrev;
  u32 c, a;
  switch (mode) {
    // With a and d zero only c * b is left: texture times incoming colour.
    case GX_MODULATE:
      c = ColorCombiner(cc::kZero, cc::kTexC, col, cc::kZero);
      a = AlphaCombiner(ca::kZero, ca::kTexA, alp, ca::kZero);
      break;
    // The texture's alpha is the weight: (1 - texture alpha) * incoming + texture alpha * texture
    // colour. The incoming alpha passes through in d.
    case GX_DECAL:
      c = ColorCombiner(col, cc::kTexC, cc::kTexA, cc::kZero);
      a = AlphaCombiner(ca::kZero, ca::kZero, ca::kZero, alp);
      break;
    // The texture colour is the weight between the incoming colour and one; alpha is multiplied as
    // in GX_MODULATE.
    case GX_BLEND:
      c = ColorCombiner(col, cc::kOne, cc::kTexC, cc::kZero);
      a = AlphaCombiner(ca::kZero, ca::kTexA, alp, ca::kZero);
      break;
    case GX_REPLACE:
      c = ColorCombiner(cc::kZero, cc::kZero, cc::kZero, cc::kTexC);
      a = AlphaCombiner(ca::kZero, ca::kZero, ca::kZero, ca::kTexA);
      break;
    default:  // GX_PASSCLR
      c = ColorCombiner(cc::kZero, cc::kZero, cc::kZero, col);
      a = AlphaCombiner(ca::kZero, ca::kZero, ca::kZero, alp);
      break;
  }
  // Colour and alpha registers alternate, hence the step of 2: stage 3 uses offset 6 in each
  // series.
  LoadBp(TEVTEST_BP_TEV_COLOR_ENV_FIRST + 2u * (stage & 15u), c);
  LoadBp(TEVTEST_BP_TEV_ALPHA_ENV_FIRST + 2u * (stage & 15u), a);
}

}  // namespace hostsdk::gx

using namespace hostsdk::gx;

void GX_SetCopyClear(GXColor color, u32 zvalue) {
  LoadBp(TEVTEST_BP_CLEAR_ALPHA_RED,
         Field(color.r, TEVTEST_CLEAR_RED) | Field(color.a, TEVTEST_CLEAR_ALPHA));
  LoadBp(TEVTEST_BP_CLEAR_GREEN_BLUE,
         Field(color.b, TEVTEST_CLEAR_BLUE) | Field(color.g, TEVTEST_CLEAR_GREEN));
  LoadBp(TEVTEST_BP_CLEAR_DEPTH, Field(zvalue, TEVTEST_CLEAR_DEPTH_VALUE));
}

// The XF takes half-sizes and a centre. For 640x480 at the origin with depth 0 to 1 the six values
// are 320, -240, 16777215, 662, 582, 16777215. The height is negated because clip-space y points
// up and screen y down. The header announces six words, so exactly six must follow in this order.
void GX_SetViewport(f32 xorig, f32 yorig, f32 wd, f32 ht, f32 nearz, f32 farz) {
  // 342 is the GPU's fixed offset of the viewport origin; 16777215 the 24-bit depth range.
  BeginLoadXf(TEVTEST_XF_VIEWPORT_FIRST, 6);
  wgPipe->F32 = wd * 0.5f;
  wgPipe->F32 = (-ht) * 0.5f;
  wgPipe->F32 = (farz - nearz) * 16777215.0f;
  wgPipe->F32 = (xorig + 342.0f) + wd * 0.5f;
  wgPipe->F32 = (yorig + 342.0f) - (-ht) * 0.5f;
  wgPipe->F32 = farz * 16777215.0f;
}

void GX_SetScissor(u32 xorigin, u32 yorigin, u32 wd, u32 ht) {
  // Both corners are inclusive and carry the GPU's offset of 342.
  const u32 top = yorigin + 342, left = xorigin + 342;
  // For 640x480 at the origin the corners are 342, 342 and, less one for being inclusive, 981
  // across and 821 down.
  const u32 bottom = yorigin + ht - 1 + 342, right = xorigin + wd - 1 + 342;
  LoadBp(TEVTEST_BP_SCISSOR_TOP_LEFT, Field(top, 0, 11) | Field(left, 12, 11));
  LoadBp(TEVTEST_BP_SCISSOR_BOTTOM_RIGHT, Field(bottom, 0, 11) | Field(right, 12, 11));
}

// Only stored: nothing goes to the pipe and no dirty flag is raised, so SendHeldState does not
// send it. GX_SetTexCopyDst works the same way.
void GX_SetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
  State& s = Shadow();
  s.copy_src[0] = left;
  s.copy_src[1] = top;
  s.copy_src[2] = wd;
  s.copy_src[3] = ht;
}

void GX_SetTexCopyDst(u16 wd, u16 ht, u32 fmt, u8 mipmap) {
  State& s = Shadow();
  s.copy_dst_width = wd;
  s.copy_dst_height = ht;
  s.copy_dst_format = fmt;
  s.copy_dst_mipmap = mipmap != 0;
}

void GX_ClearVtxDesc(void) {
  State& s = Shadow();
  s.vcd_lo = 0;
  s.vcd_hi = 0;
  s.vcd_dirty = true;
}

// Matrix indices take one bit each from bit 0 of vcd_lo, position to CLR1 two bits each from bit 9
// (CLR0 is at bit 13, where VertexAttributeCounts reads it), and texture coordinates two bits each
// in vcd_hi. An attribute past TEX7 changes nothing and raises no flag.
void GX_SetVtxDesc(u8 attr, u8 type) {
  State& s = Shadow();
  if (attr <= GX_VA_TEX7MTXIDX) {
    SetField(s.vcd_lo, type != GX_NONE ? 1 : 0, attr, 1);  // matrix indices: one bit each
  } else if (attr <= GX_VA_CLR1) {
    SetField(s.vcd_lo, type, 9 + 2 * (attr - GX_VA_POS), 2);
  } else if (attr <= GX_VA_TEX7) {
    SetField(s.vcd_hi, type, 2 * (attr - GX_VA_TEX0), 2);
  } else {
    return;
  }
  s.vcd_dirty = true;
}

// Edits one attribute's fields in the three words (groups A, B, C) of a format and leaves its
// other attributes as they were. The change reaches the GPU at the next SendHeldState; an unknown
// attribute returns before the format is marked dirty.
void GX_SetVtxAttrFmt(u8 vtxfmt, u32 vtxattr, u32 comptype, u32 compsize, u32 frac) {
  State& s = Shadow();
  u32* g = s.vat[vtxfmt & 7];
  switch (vtxattr) {
    case GX_VA_POS:
      SetField(g[0], comptype, 0, 1);
      SetField(g[0], compsize, 1, 3);
      SetField(g[0], frac, 4, 5);
      break;
    case GX_VA_NRM:
      // Bit 9 says that binormal and tangent come with the normal, bit 31 that each of the three
      // has its own index.
      SetField(g[0], comptype != GX_NRM_XYZ ? 1 : 0, 9, 1);
      SetField(g[0], compsize, 10, 3);
      SetField(g[0], comptype == GX_NRM_NBT3 ? 1 : 0, 31, 1);
      break;
    case GX_VA_CLR0:
    case GX_VA_CLR1: {
      const unsigned base = 13 + 4 * (vtxattr - GX_VA_CLR0);
      SetField(g[0], comptype, base, 1);
      SetField(g[0], compsize, base + 1, 3);
      break;
    }
    case GX_VA_TEX0:
      SetField(g[0], comptype, 21, 1);
      SetField(g[0], compsize, 22, 3);
      SetField(g[0], frac, 25, 5);
      break;
    case GX_VA_TEX1:
    case GX_VA_TEX2:
    case GX_VA_TEX3: {
      // Nine bits per coordinate: one for the component count, three for the type, five for the
      // fraction. TEX2 starts at bit 9, with its fraction at bit 13.
      const unsigned base = 9 * (vtxattr - GX_VA_TEX1);
      SetField(g[1], comptype, base, 1);
      SetField(g[1], compsize, base + 1, 3);
      SetField(g[1], frac, base + 4, 5);
      break;
    }
    case GX_VA_TEX4:  // straddles groups B and C
      SetField(g[1], comptype, 27, 1);
      SetField(g[1], compsize, 28, 3);
      SetField(g[2], frac, 0, 5);
      break;
    case GX_VA_TEX5:
    case GX_VA_TEX6:
    case GX_VA_TEX7: {
      // Starts at bit 5 because TEX4's fraction fills bits 0-4 of this word.
      const unsigned base = 5 + 9 * (vtxattr - GX_VA_TEX5);
      SetField(g[2], comptype, base, 1);
      SetField(g[2], compsize, base + 1, 3);
      SetField(g[2], frac, base + 4, 5);
      break;
    }
    default:
      return;
  }
  SetField(g[0], 1, 30, 1);  // byte dequantisation, always on
  SetField(g[1], 1, 31, 1);  // vertex cache enhancement, always on
  s.vat_dirty |= static_cast<u8>(1u << (vtxfmt & 7));
}

void GX_SetNumChans(u8 num) {
  State& s = Shadow();
  s.num_chans = num;
  SetField(s.genmode, num, TEVTEST_GEN_MODE_COLOR_CHANNELS);
  s.counts_dirty = s.genmode_dirty = true;
}

void GX_SetNumTexGens(u32 nr) {
  State& s = Shadow();
  s.num_texgens = nr;
  SetField(s.genmode, nr, TEVTEST_GEN_MODE_TEXGENS);
  s.counts_dirty = s.genmode_dirty = true;
}

void GX_SetTevOrder(u8 tevstage, u8 texcoord, u32 texmap, u8 color) {
  hostsdk::gx::SetTevOrder(tevstage, texcoord, texmap, color);
}

void GX_SetTevOp(u8 tevstage, u8 mode) { hostsdk::gx::SetTevOp(tevstage, mode); }

// pnidx counts rows of four floats in XF matrix memory, not matrices: a matrix takes three rows,
// so the second one has pnidx 3 and starts at address 12.
void GX_LoadPosMtxImm(Mtx mt, u32 pnidx) {
  BeginLoadXf(pnidx * 4, 12);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) wgPipe->F32 = mt[r][c];
}

// Sends just the entries that vary for the projection type: the offsets are in column 3 for
// orthographic, in column 2 for perspective. The seventh word is an integer telling the XF which
// form it got, so it is written through U32.
void GX_LoadProjectionMtx(Mtx44 mt, u8 type) {
  const bool ortho = type == GX_ORTHOGRAPHIC;
  BeginLoadXf(TEVTEST_XF_PROJECTION_FIRST, 7);
  wgPipe->F32 = mt[0][0];
  wgPipe->F32 = ortho ? mt[0][3] : mt[0][2];
  wgPipe->F32 = mt[1][1];
  wgPipe->F32 = ortho ? mt[1][3] : mt[1][2];
  wgPipe->F32 = mt[2][2];
  wgPipe->F32 = mt[2][3];
  wgPipe->U32 = ortho ? 1u : 0u;
}

// The opcode byte has the primitive in its upper bits and the vertex format in the low three: 0x90
// with format 1 gives 0x91. The caller must then write exactly vtxcnt vertices in the described
// layout, since the GPU takes the bytes that follow as vertex data whatever they are.
void GX_Begin(u8 primitive, u8 vtxfmt, u16 vtxcnt) {
  SendHeldState();
  wgPipe->U8 = static_cast<u8>(primitive | (vtxfmt & 7));
  wgPipe->U16 = vtxcnt;
}

void GX_Flush(void) {
  SendHeldState();
  // 32 zero bytes, which the GPU reads as no-ops. The write-gather pipe releases only full 32-byte
  // bursts, so this pushes out whatever was waiting in a partial one.
  for (int i = 0; i < 8; ++i) wgPipe->U32 = 0;
}

u32 GX_GetTexBufferSize(u16 wd, u16 ht, u32 fmt, u8 mipmap, u8 maxlod) {
  // Textures are stored in tiles of 32 bytes (RGBA8: 64, as two 32-byte halves).
  u32 tile_w = 4, tile_h = 4, tile_bytes = 32;
  switch (fmt) {
    case GX_TF_I4:
    case GX_TF_CI4:
    case GX_TF_CMPR:
      tile_w = 8;
      tile_h = 8;
      break;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_CI8:
      tile_w = 8;
      tile_h = 4;
      break;
    case GX_TF_RGBA8:
      tile_bytes = 64;
      break;
    default:
      break;
  }
  u32 w = wd, h = ht, size = 0;
  // maxlod is used as a number of levels here, and 0 still counts the base level.
  const u32 levels = mipmap ? std::max<u32>(maxlod, 1) : 1;
  for (u32 level = 0; level < levels; ++level) {
    // Each level is rounded up to whole tiles: 10x10 in I8 needs 2 by 3 tiles, 192 bytes. Small
    // levels still take a full tile, so 8x8 CMPR with three levels is 96 bytes.
    size += ((w + tile_w - 1) / tile_w) * ((h + tile_h - 1) / tile_h) * tile_bytes;
    // No level follows 1x1, even if maxlod asks for more. Until then the shorter side stays at 1
    // while the longer one goes on halving.
    if (w == 1 && h == 1) break;
    w = std::max<u32>(w / 2, 1);
    h = std::max<u32>(h / 2, 1);
  }
  return size;
}

// GXTest::Init after GX_Init: its SDK set-up calls, the start-up quad and the PE control
// load, each word worked out from the register layouts.
#include "program_tables.h"

namespace program_test {

Table InitTable()
{
  Table t;
  // Clear colour {r 0x00, g 0x27, b 0x00, a 0xFF}: red in bits 0-7 and alpha in bits 8-15 of
  // 0x4F, blue in bits 0-7 and green in bits 8-15 of 0x50; depth 0xFFFFFF in 0x51.
  t.Add("GXTest::Init 2: GX_SetCopyClear, clear red and alpha").Bp(0x4F00FF00);
  t.Add("GXTest::Init 2: GX_SetCopyClear, clear blue and green").Bp(0x50002700);
  t.Add("GXTest::Init 2: GX_SetCopyClear, clear depth").Bp(0x51FFFFFF);
  // 640 x 528 at (0, 0), depth 0 to 1: scales 320, -264, 2^24 - 1; offsets 342 + 320,
  // 342 + 264, 2^24 - 1.
  t.Add("GXTest::Init 3: GX_SetViewport(0, 0, 640, 528, 0, 1)")
      .XfFloats(0x101A, {320.0f, -264.0f, 16777215.0f, 662.0f, 606.0f, 16777215.0f});
  // Inclusive corners plus 342: top 342 (0x156) in bits 0-10 and left 342 in bits 12-22;
  // bottom 527 + 342 = 869 (0x365), right 639 + 342 = 981 (0x3D5).
  t.Add("GXTest::Init 4: GX_SetScissor(0, 0, 640, 528), top left").Bp(0x20156156);
  t.Add("GXTest::Init 4: GX_SetScissor(0, 0, 640, 528), bottom right").Bp(0x213D5365);
  // Steps 5 to 7 send nothing at once: the allocation, the SDK's copy settings (recorded
  // only) and the vertex format (held until GX_Begin).
  t.Add("GXTest::Init 8: GX_LoadPosMtxImm(identity, 0)")
      .XfFloats(0x0000, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  t.Add("GXTest::Init 9: projection, orthographic 1, 0, 1, 0, -1, 0")
      .XfHeader(0x1020, 7)
      .XfFloat(1.0f)
      .XfFloat(0.0f)
      .XfFloat(1.0f)
      .XfFloat(0.0f)
      .XfFloat(-1.0f)
      .XfFloat(0.0f)
      .XfValue(1);
  // GX_SetNumChans and GX_SetNumTexGens are held. Stage 0 of TEV order 0x28: texmap 7,
  // texcoord 7 (0x3F), no texture, colour channel 0; stage 1 keeps GX_Init's texmap 1,
  // texcoord 1, texture on, colour channel 0 (0x49 in bits 12-21).
  t.Add("GXTest::Init 10: GX_SetTevOrder(0, no texcoord, no texmap, colour 0)").Bp(0x2804903F);
  // Pass the rasterized colour: colour d = RasColor (10), a b c Zero, clamp (bit 19); alpha
  // d = RasAlpha (5, bits 4-6), a b c Zero, clamp.
  t.Add("GXTest::Init 10: GX_SetTevOp(0, PASSCLR), colour").Bp(0xC008FFFA);
  t.Add("GXTest::Init 10: GX_SetTevOp(0, PASSCLR), alpha").Bp(0xC108FFD0);

  // GX_Begin first sends what the SDK held: the descriptor (position and colour 0 direct)
  // with the transform unit's count of one colour per vertex; format 0 with byte
  // dequantisation in group A and the vertex cache bit (31) the SDK keeps set in group B;
  // one colour channel and no texture coordinate generator; gen mode with GX_Init's back-face
  // culling (1 in bits 14-15), one colour channel (bits 4-6), no texgens, one stage.
  t.Add("GXTest::Init 11: GX_Begin, held vertex descriptor")
      .Cp(0x50, 0x00002200)
      .Cp(0x60, 0)
      .Xf(0x1008, {1});
  t.Add("GXTest::Init 11: GX_Begin, held vertex format 0")
      .Cp(0x70, 0x40016009)
      .Cp(0x80, 0x80000000)
      .Cp(0x90, 0);
  t.Add("GXTest::Init 11: GX_Begin, held colour channel count").Xf(0x1009, {1});
  t.Add("GXTest::Init 11: GX_Begin, held texture coordinate generator count").Xf(0x103F, {0});
  t.Add("GXTest::Init 11: GX_Begin, held gen mode").Bp(0x00004010);
  t.Add("GXTest::Init 11: GX_Begin, draw quads, vertex format 0, 4 vertices").Draw(0x80, 4);
  const float corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
  for (int i = 0; i < 4; ++i)
    t.Add("GXTest::Init 11: start-up quad vertex " + std::to_string(i))
        .VertexFloat(corners[i][0])
        .VertexFloat(corners[i][1])
        .VertexFloat(1.0f)
        .VertexWord(0xFFFFFFFF);
  t.Add("GXTest::Init 11: GX_Flush").Nops(32);
  // RGBA6_Z24 (1), linear depth, early depth test off.
  t.Add("GXTest::Init 12: PE control RGBA6_Z24").Bp(0x43000001);
  return t;
}

}  // namespace program_test

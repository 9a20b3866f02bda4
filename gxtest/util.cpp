#include "gxtest/util.h"

#include <malloc.h>

#include <cstring>

#include "gxtest/CPMemory.h"
#include "gxtest/cgx.h"
#include "gxtest/cgx_defaults.h"

namespace GXTest {

namespace {

constexpr u32 kTestBufferSize = 640 * 528 * 4;  // 0x14A000: the whole EFB as RGBA8

// Identity on x and y, z negated: corners at x = +-1, y = +-1 cover the whole viewport.
void LoadToolkitProjection()
{
  float mtx[4][4];
  memset(mtx, 0, sizeof(mtx));
  mtx[0][0] = 1.0f;
  mtx[1][1] = 1.0f;
  mtx[2][2] = -1.0f;
  CGX_LoadProjectionMatrixOrthographic(mtx);
}

// One measurement pass: a white quad over the viewport, its 100 x 100 top-left corner copied
// into the zeroed test buffer, and a wait until the GPU has written it.
void DrawAndCapture()
{
  memset(test_buffer, 0, kTestBufferSize);
  Quad().ColorRGBA(255, 255, 255, 255).Draw();
  CGX_DoEfbCopyTex(0, 0, 100, 100, 6, false, test_buffer, false, false);
  CGX_ForcePipelineFlush();
  CGX_WaitForGpuToFinish();
}

}  // namespace

u32* test_buffer = nullptr;

void Init()
{
  CGX_Init();

  GXColor clear_color = {0x00, 0x27, 0x00, 0xFF};
  GX_SetCopyClear(clear_color, 0x00FFFFFF);
  GX_SetViewport(0.0f, 0.0f, 640.0f, 528.0f, 0.0f, 1.0f);
  GX_SetScissor(0, 0, 640, 528);

  test_buffer = static_cast<u32*>(memalign(32, kTestBufferSize));

  // Recorded by the SDK only; every copy of the toolkit passes its own rectangle.
  GX_SetTexCopySrc(0, 0, 100, 100);
  GX_SetTexCopyDst(100, 100, GX_TF_RGBA8, GX_FALSE);

  GX_ClearVtxDesc();
  GX_SetVtxDesc(GX_VA_POS, GX_DIRECT);
  GX_SetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GX_SetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GX_SetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);

  Mtx position;
  ps_guMtxIdentity(position);
  GX_LoadPosMtxImm(position, GX_PNMTX0);

  LoadToolkitProjection();

  GX_SetNumChans(1);
  GX_SetNumTexGens(0);
  GX_SetTevOrder(GX_TEVSTAGE0, GX_TEXCOORDNULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GX_SetTevOp(GX_TEVSTAGE0, GX_PASSCLR);

  // The start-up quad: GX_Begin sends all state the SDK still holds before the draw.
  GX_Begin(GX_QUADS, GX_VTXFMT0, 4);
  volatile WGPipe* const pipe = wgPipe;
  const f32 corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
  for (const auto& corner : corners) {
    pipe->F32 = corner[0];
    pipe->F32 = corner[1];
    pipe->F32 = 1.0f;
    pipe->U32 = 0xFFFFFFFF;
  }
  GX_Flush();

  // Travels with the next commands; no flush here.
  PEControl ctrl;
  ctrl.hex = BPMEM_ZCOMPARE << 24;
  ctrl.pixel_format = PixelFormat::RGBA6_Z24;
  ctrl.zformat = DepthFormat::ZLINEAR;
  ctrl.early_ztest = false;
  CGX_LoadBpReg(ctrl.hex);
}

void DebugDisplayEfbContents() {}

Quad::Quad() : has_color(false), color(0)
{
  VertexTopLeft(-1.0f, 1.0f, 1.0f);
  VertexTopRight(1.0f, 1.0f, 1.0f);
  VertexBottomRight(1.0f, -1.0f, 1.0f);
  VertexBottomLeft(-1.0f, -1.0f, 1.0f);
}

Quad& Quad::SetVertex(int i, f32 vx, f32 vy, f32 vz)
{
  x[i] = vx;
  y[i] = vy;
  z[i] = vz;
  return *this;
}

Quad& Quad::VertexTopLeft(f32 vx, f32 vy, f32 vz)
{
  return SetVertex(0, vx, vy, vz);
}

Quad& Quad::VertexTopRight(f32 vx, f32 vy, f32 vz)
{
  return SetVertex(1, vx, vy, vz);
}

Quad& Quad::VertexBottomRight(f32 vx, f32 vy, f32 vz)
{
  return SetVertex(2, vx, vy, vz);
}

Quad& Quad::VertexBottomLeft(f32 vx, f32 vy, f32 vz)
{
  return SetVertex(3, vx, vy, vz);
}

Quad& Quad::AtDepth(f32 depth)
{
  for (f32& vertex_z : z)
    vertex_z = depth;
  return *this;
}

Quad& Quad::ColorRGBA(u8 r, u8 g, u8 b, u8 a)
{
  color = (u32(r) << 24) | (u32(g) << 16) | (u32(b) << 8) | u32(a);
  has_color = true;
  return *this;
}

void Quad::Draw()
{
  VAT vtxattr;
  vtxattr.g0.Hex = 0;
  vtxattr.g1.Hex = 0;
  vtxattr.g2.Hex = 0;
  vtxattr.g0.PosElements = VA_TYPE_POS_XYZ;
  vtxattr.g0.PosFormat = VA_FMT_F32;
  vtxattr.g0.ByteDequant = 1;

  TVtxDesc vtxdesc;
  vtxdesc.Hex = 0;
  vtxdesc.Position = VTXATTR_DIRECT;

  if (has_color) {
    vtxattr.g0.Color0Elements = VA_TYPE_CLR_RGBA;
    vtxattr.g0.Color0Comp = VA_FMT_RGBA8;
    vtxdesc.Color0 = VTXATTR_DIRECT;
  }

  CGX_LoadCpReg(0x50, static_cast<u32>(vtxdesc.Hex0));
  CGX_LoadCpReg(0x60, static_cast<u32>(vtxdesc.Hex1));
  CGX_LoadCpReg(0x70, vtxattr.g0.Hex);
  CGX_LoadCpReg(0x80, vtxattr.g1.Hex);
  CGX_LoadCpReg(0x90, vtxattr.g2.Hex);

  // Whatever a test loaded meanwhile, quads are drawn with the toolkit's projection.
  LoadToolkitProjection();

  volatile WGPipe* const pipe = wgPipe;
  pipe->U8 = 0x80;  // quads, vertex format 0
  pipe->U16 = 4;
  for (int i = 0; i < 4; ++i) {
    pipe->F32 = x[i];
    pipe->F32 = y[i];
    pipe->F32 = z[i];
    if (has_color)
      pipe->U32 = color;
  }
}

void CopyToTestBuffer(int left_most_pixel, int top_most_pixel, int right_most_pixel,
                      int bottom_most_pixel)
{
  memset(test_buffer, 0, kTestBufferSize);
  CGX_DoEfbCopyTex(static_cast<u16>(left_most_pixel), static_cast<u16>(top_most_pixel),
                   static_cast<u16>(right_most_pixel - left_most_pixel + 1),
                   static_cast<u16>(bottom_most_pixel - top_most_pixel + 1), 6, false, test_buffer,
                   false, false);
}

Vec4<u8> ReadTestBuffer(int s, int t, int width)
{
  // RGBA8 textures are 4 x 4 tiles of 64 bytes: 16 (A, R) pairs, then 16 (G, B) pairs.
  const u16 sBlk = static_cast<u16>(s / 4);
  const u16 tBlk = static_cast<u16>(t / 4);
  const u16 widthBlks = static_cast<u16>((width + 3) / 4);
  const u32 base = (u32(tBlk) * widthBlks + sBlk) * 32;  // in 16-bit units
  const u16 blkS = static_cast<u16>(s & 3);
  const u16 blkT = static_cast<u16>(t & 3);
  const u32 blkOff = u32(blkT) * 4 + blkS;
  const u32 offset = (base + blkOff) * 2;

  const u8* valAddr = reinterpret_cast<const u8*>(test_buffer) + offset;
  Vec4<u8> texel;
  texel.a = valAddr[0];
  texel.r = valAddr[1];
  texel.g = valAddr[32];
  texel.b = valAddr[33];
  return texel;
}

Vec4<int> GetTevOutput(const GenMode& genmode, const TevStageCombiner::ColorCombiner& last_cc,
                       const TevStageCombiner::AlphaCombiner& last_ac)
{
  // The register the tested stage writes, as an input selector: colour input 2i, alpha input i.
  const TevColorArg color_reg =
      static_cast<TevColorArg>(2 * static_cast<u32>(last_cc.dest.Value()));
  const TevAlphaArg alpha_reg = static_cast<TevAlphaArg>(static_cast<u32>(last_ac.dest.Value()));
  const int previous_stage = static_cast<int>((last_cc.hex >> 24) - BPMEM_TEV_COLOR_ENV) / 2;
  const int s = previous_stage;

  // Pass 1: one stage more, result x 4, so the low six bits land in the top of the byte.
  GenMode gm = genmode;
  gm.numtevstages = s + 1;
  CGX_LoadBpReg(gm.hex);

  auto cc1 = CGXDefault<TevStageCombiner::ColorCombiner>(s + 1);
  cc1.a = color_reg;
  cc1.scale = TevScale::Scale4;
  CGX_LoadBpReg(cc1.hex);

  auto ac1 = CGXDefault<TevStageCombiner::AlphaCombiner>(s + 1);
  ac1.a = alpha_reg;
  ac1.scale = TevScale::Scale4;
  CGX_LoadBpReg(ac1.hex);

  DrawAndCapture();
  const Vec4<u8> pass1 = ReadTestBuffer(5, 5, 100);
  const u16 result1r = pass1.r >> 2;
  const u16 result1g = pass1.g >> 2;
  const u16 result1b = pass1.b >> 2;
  const u16 result1a = pass1.a >> 2;

  // Pass 2: three halvings, so the top five bits land in the top of the byte.
  gm.numtevstages = s + 3;
  CGX_LoadBpReg(gm.hex);

  cc1.d = color_reg;
  cc1.a = TevColorArg::Zero;
  cc1.scale = TevScale::Divide2;
  CGX_LoadBpReg(cc1.hex);

  ac1.d = alpha_reg;
  ac1.a = TevAlphaArg::Zero;
  ac1.scale = TevScale::Divide2;
  CGX_LoadBpReg(ac1.hex);

  for (int stage = s + 2; stage <= s + 3; ++stage) {
    auto cc = CGXDefault<TevStageCombiner::ColorCombiner>(stage);
    cc.d = TevColorArg::PrevColor;
    cc.scale = TevScale::Divide2;
    CGX_LoadBpReg(cc.hex);

    auto ac = CGXDefault<TevStageCombiner::AlphaCombiner>(stage);
    ac.d = TevAlphaArg::PrevAlpha;
    ac.scale = TevScale::Divide2;
    CGX_LoadBpReg(ac.hex);
  }

  DrawAndCapture();
  const Vec4<u8> pass2 = ReadTestBuffer(5, 5, 100);
  const u16 result2r = pass2.r >> 3;
  const u16 result2g = pass2.g >> 3;
  const u16 result2b = pass2.b >> 3;
  const u16 result2a = pass2.a >> 3;

  // The top five bits are a two's-complement number: bit 4 set means negative.
  auto join = [](u16 low6, u16 high5) -> int {
    const int high = (high5 & 0x10) ? static_cast<int>((high5 << 6) & 0x3C0) - 0x400
                                    : static_cast<int>(high5 << 6);
    return static_cast<int>(low6) + high;
  };

  Vec4<int> result;
  result.r = join(result1r, result2r);
  result.g = join(result1g, result2g);
  result.b = join(result1b, result2b);
  result.a = join(result1a, result2a);
  return result;
}

}  // namespace GXTest

// Reading texels back from the tiled test buffer, and the capture of a stage's full signed
// output through the reference GPU.
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "gxtest/XFMemory.h"
#include "gxtest/cgx.h"
#include "gxtest/cgx_defaults.h"
#include "gxtest/util.h"

namespace {

struct TexelCase {
  int s, t, width;
  uint32_t r, g, b, a;  // byte offsets
};

void PrintTo(const TexelCase& c, std::ostream* out)
{
  *out << "(" << c.s << ", " << c.t << ") of width " << c.width;
}

class ReadTestBufferOffsets : public ::testing::TestWithParam<TexelCase> {};

TEST_P(ReadTestBufferOffsets, ReadsTheFourBytesOfTheTexel)
{
  const TexelCase& c = GetParam();
  std::vector<uint32_t> buffer(640 * 528);
  auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
  bytes[c.r] = 0x11;
  bytes[c.g] = 0x22;
  bytes[c.b] = 0x33;
  bytes[c.a] = 0x44;

  u32* const saved = GXTest::test_buffer;
  GXTest::test_buffer = buffer.data();
  const GXTest::Vec4<u8> texel = GXTest::ReadTestBuffer(c.s, c.t, c.width);
  GXTest::test_buffer = saved;

  EXPECT_EQ(texel.r, 0x11);
  EXPECT_EQ(texel.g, 0x22);
  EXPECT_EQ(texel.b, 0x33);
  EXPECT_EQ(texel.a, 0x44);
}

INSTANTIATE_TEST_SUITE_P(
    Texels, ReadTestBufferOffsets,
    ::testing::Values(TexelCase{0, 0, 1, 1, 32, 33, 0}, TexelCase{0, 0, 100, 1, 32, 33, 0},
                      TexelCase{0, 0, 640, 1, 32, 33, 0},
                      TexelCase{5, 5, 100, 1675, 1706, 1707, 1674},
                      // Widths 97 to 100 have the same 25 tiles per row.
                      TexelCase{5, 5, 97, 1675, 1706, 1707, 1674},
                      TexelCase{5, 5, 98, 1675, 1706, 1707, 1674},
                      TexelCase{125, 25, 200, 21195, 21226, 21227, 21194},
                      TexelCase{639, 527, 640, 1351647, 1351678, 1351679, 1351646}));

// Every value of the signed 11-bit range, put into TEV register 1 and passed through stage 0,
// comes back from the capture. The channels carry different values, so that a join that
// mixes them up fails too.
class CaptureRoundTrip : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(CaptureRoundTrip, EverySignedValueComesBack)
{
  GXTest::Init();
  CGX_LoadBpReg(CGXDefault<TwoTevStageOrders>(0).hex);

  auto genmode = CGXDefault<GenMode>();
  genmode.numtevstages = 0;
  auto cc = CGXDefault<TevStageCombiner::ColorCombiner>(0);
  cc.d = TevColorArg::Color0;
  auto ac = CGXDefault<TevStageCombiner::AlphaCombiner>(0);
  ac.d = TevAlphaArg::Alpha0;

  PEControl ctrl;
  ctrl.hex = BPMEM_ZCOMPARE << 24;
  ctrl.pixel_format = GetParam();
  const bool has_alpha = GetParam() == PixelFormat::RGBA6_Z24;

  auto wrap = [](int v) { return ((v + 1024) & 0x7FF) - 1024; };
  int mismatches = 0;
  for (int x = -1024; x <= 1023; ++x) {
    TevReg reg = CGXDefault<TevReg>(1, false);
    reg.ra.red = x;
    reg.bg.green = wrap(-1 - x);
    reg.bg.blue = wrap(x + 341);
    reg.ra.alpha = wrap(x * 3);
    CGX_LoadBpReg(reg.ra.hex);
    CGX_LoadBpReg(reg.bg.hex);
    CGX_LoadBpReg(genmode.hex);
    CGX_LoadBpReg(cc.hex);
    CGX_LoadBpReg(ac.hex);
    CGX_LoadBpReg(ctrl.hex);

    const GXTest::Vec4<int> out = GXTest::GetTevOutput(genmode, cc, ac);
    // Without alpha in the EFB, the copy gives alpha 255 in both passes: -1 after the join.
    const int alpha = has_alpha ? wrap(x * 3) : -1;
    if (out.r != x || out.g != wrap(-1 - x) || out.b != wrap(x + 341) || out.a != alpha) {
      if (++mismatches <= 5)
        ADD_FAILURE() << "x=" << x << ": got " << out.r << ", " << out.g << ", " << out.b << ", "
                      << out.a;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureRoundTrip,
                         ::testing::Values(PixelFormat::RGB8_Z24, PixelFormat::RGBA6_Z24),
                         [](const ::testing::TestParamInfo<PixelFormat>& info) {
                           return info.param == PixelFormat::RGB8_Z24 ? "RGB8_Z24" : "RGBA6_Z24";
                         });

}  // namespace

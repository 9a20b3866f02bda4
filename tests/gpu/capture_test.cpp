// The TEV output capture as the program performs it: the tested stage passes a register
// through, three extra stages scale its result by 4 (pass 1) or 1/8 (pass 2), a white quad
// is drawn, 100 x 100 pixels are copied and texel (5, 5) is read. Every X in -1024..1023
// must come back as the low 8 bits of 4X and of X >> 3, through RGB8_Z24 and RGBA6_Z24.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gpu_rig.h"

namespace {

using namespace gputest;

struct CaptureParam {
  unsigned pixel_format;  // 0 RGB8_Z24, 1 RGBA6_Z24
  bool reference;
};

class CaptureTest : public testing::TestWithParam<CaptureParam> {
 protected:
  CaptureTest() : rig(GetParam().reference) {
    rig.SetPixelFormat(GetParam().pixel_format);
    // The per-pixel reference shades every pixel: draw into a small viewport only.
    if (GetParam().reference) rig.SetViewport(0, 0, 8, 8, 0, 1);
  }

  // Loads the ten register words of the capture of stage 0, whose outputs are the registers
  // `color_reg` (colour input) and `alpha_reg` (alpha input); returns the texels of both passes.
  std::array<Rgba, 2> Capture(unsigned color_reg, unsigned alpha_reg) {
    const uint32_t genmode = 0x00000010;
    const uint32_t a = 0xC2;
    std::array<Rgba, 2> texels;
    rig.Bp(genmode | (1u << 10));
    rig.Bp((a << 24) + (color_reg << 12) + 0x200FFF);
    rig.Bp(((a + 1) << 24) + (alpha_reg << 13) + 0x201FF0);
    texels[0] = DrawAndRead();
    rig.Bp(genmode | (3u << 10));
    rig.Bp((a << 24) + color_reg + 0x30FFF0);
    rig.Bp(((a + 1) << 24) + (alpha_reg << 4) + 0x30FF80);
    rig.Bp(((a + 2) << 24) + 0x30FFF0);
    rig.Bp(((a + 3) << 24) + 0x30FF80);
    rig.Bp(((a + 4) << 24) + 0x30FFF0);
    rig.Bp(((a + 5) << 24) + 0x30FF80);
    texels[1] = DrawAndRead();
    return texels;
  }

  Rgba DrawAndRead() {
    std::fill(rig.memory.begin(), rig.memory.begin() + 40000, 0);
    rig.DrawScreenQuad(0xFFFFFFFF);
    rig.CopyRgba8(0, 0, 100, 100);
    return rig.ReadTexel(5, 5, 100);
  }

  GpuRig rig;
};

// What the EFB gives back for an 8-bit value in the pixel format under test.
uint8_t Stored(unsigned format, int value) {
  const uint8_t v = static_cast<uint8_t>(value & 0xFF);
  if (format == 0) return v;
  const uint8_t six = v >> 2;
  return static_cast<uint8_t>((six << 2) | (six >> 4));
}

int Join(uint8_t pass1, uint8_t pass2) {
  const int low = pass1 >> 2, high = pass2 >> 3;
  return low + 64 * (high < 16 ? high : high - 32);
}

TEST_P(CaptureTest, EveryElevenBitValueComesBack) {
  const unsigned format = GetParam().pixel_format;
  // Stage 0 passes colour register 0 (Color0 / Alpha0 inputs) to Prev.
  rig.Bp(ColorCombinerWord(0, 15, 15, 15, 2));
  rig.Bp(AlphaCombinerWord(0, 7, 7, 7, 1));
  for (int x = -1024; x <= 1023; ++x) {
    SCOPED_TRACE(testing::Message() << "X = " << x);
    // Different values in each channel, so that a channel mix-up shows.
    const int v[4] = {x, -1 - x, ((x + 1536) & 0x7FF) - 1024, ((x + 1024 + 77) & 0x7FF) - 1024};
    for (uint32_t w : TevRegisterWords(1, v[0], v[1], v[2], v[3], false)) rig.Bp(w);
    const std::array<Rgba, 2> t = Capture(0, 0);
    const uint8_t p1[4] = {t[0].r, t[0].g, t[0].b, t[0].a};
    const uint8_t p2[4] = {t[1].r, t[1].g, t[1].b, t[1].a};
    const int channels = format == 1 ? 4 : 3;
    for (int ch = 0; ch < channels; ++ch) {
      ASSERT_EQ(p1[ch], Stored(format, 4 * v[ch])) << "pass 1, channel " << ch;
      ASSERT_EQ(p2[ch], Stored(format, v[ch] >> 3)) << "pass 2, channel " << ch;
      ASSERT_EQ(Join(p1[ch], p2[ch]), v[ch]) << "channel " << ch;
    }
    if (format == 0) {
      ASSERT_EQ(t[0].a, 255);  // no alpha in the EFB: the copy gives 255
    }
  }
}

TEST_P(CaptureTest, OtherDestinationRegisters) {
  // Tested stage writes colour to Color1 (register 2) and alpha to Color2 (register 3).
  rig.Bp(ColorCombinerWord(0, 15, 15, 15, 12, 0, 0, false, 0, 2));  // d = One
  rig.Bp(AlphaCombinerWord(0, 7, 7, 7, 7, 2, 0, false, 0, 3));      // d = 0, bias -128
  const std::array<Rgba, 2> t = Capture(4, 3);
  EXPECT_EQ(Join(t[0].r, t[1].r), 255);
  if (GetParam().pixel_format == 1) {
    EXPECT_EQ(Join(t[0].a, t[1].a), -128);
  }
}

TEST_P(CaptureTest, TheCombinerTestsCompareCheck) {
  rig.SetPixelFormat(1);
  for (int run = 0; run < 2; ++run) {
    rig.Bp(0x00000010);
    rig.Bp(0xC00064FF);
    rig.Bp(0xC10329F0);
    for (uint32_t w : {0xE200007Fu, 0xE3000000u, 0xE400007Fu, 0xE5000000u,
                       0xE60FF07Fu + static_cast<uint32_t>(run), 0xE7000000u})
      rig.Bp(w);
    const std::array<Rgba, 2> t = Capture(0, 0);
    EXPECT_EQ(Join(t[0].a, t[1].a), run == 0 ? 0 : 255) << "run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureTest,
                         testing::Values(CaptureParam{0, false}, CaptureParam{1, false},
                                         CaptureParam{0, true}, CaptureParam{1, true}),
                         [](const testing::TestParamInfo<CaptureParam>& info) {
                           return std::string(info.param.pixel_format == 0 ? "Rgb8Z24"
                                                                           : "Rgba6Z24") +
                                  (info.param.reference ? "PerPixel" : "Tiled");
                         });

}  // namespace

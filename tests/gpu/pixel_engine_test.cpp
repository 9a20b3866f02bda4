// Alpha test, depth test and update, write masks and pixel formats.
#include "gpu/pixel_engine/pixel_engine.h"

#include <gtest/gtest.h>

#include "gpu/diagnostics.h"
#include "gpu_rig.h"

namespace {

using hostgpu::EfbPixel;
using hostgpu::Fragment;
using hostgpu::PixelEngineSetup;

// Registers not passed in keep their GpuState start values. Decoding also reports unsupported
// settings, which some tests call it for alone.
PixelEngineSetup Decode(uint32_t zmode, uint32_t blend, uint32_t alpha_compare,
                        uint32_t pe_control = 0) {
  hostgpu::GpuState state;
  state.bp[0x40] = zmode;
  state.bp[0x41] = blend;
  state.bp[0x43] = pe_control;
  state.bp[0xF3] = alpha_compare;
  return hostgpu::DecodePixelEngine(state);
}

// Packs two comparisons and the logic that joins them. Example: (6, 100, 3, 50, 1) gives 0x5E3264.
uint32_t AlphaCompare(unsigned f0, unsigned ref0, unsigned f1, unsigned ref1, unsigned logic) {
  return (logic << 22) | (f1 << 19) | (f0 << 16) | (ref1 << 8) | ref0;
}

TEST(PixelEngine, AlphaTest) {
  struct A {
    unsigned f0, ref0, f1, ref1, logic;
    uint8_t alpha;
    bool passes;
  };
  // Functions 0 to 7 are never, less, equal, less or equal, greater, not equal, greater or equal,
  // always; logic 0 to 3 is and, or, xor, xnor. With alpha 100, (6, 100) passes and (3, 50) fails,
  // so the pair fails under and but passes under or.
  const A cases[] = {
      {7, 0, 7, 0, 0, 0, true},     {0, 0, 7, 0, 0, 255, false},    {0, 0, 7, 0, 1, 0, true},
      {1, 100, 7, 0, 0, 99, true},  {1, 100, 7, 0, 0, 100, false},  {2, 100, 7, 0, 0, 100, true},
      {3, 100, 7, 0, 0, 100, true}, {4, 100, 7, 0, 0, 100, false},  {5, 100, 7, 0, 0, 101, true},
      {6, 100, 7, 0, 0, 100, true}, {6, 100, 3, 50, 0, 100, false}, {6, 100, 3, 50, 1, 100, true},
      {7, 0, 7, 0, 2, 10, false},   {7, 0, 0, 0, 2, 10, true},      {7, 0, 7, 0, 3, 10, true},
      {7, 0, 0, 0, 3, 10, false},
  };
  for (const A& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f0 << " " << c.ref0 << " " << c.f1 << " " << c.ref1
                                    << " logic " << c.logic << " alpha " << int(c.alpha));
    const PixelEngineSetup pe = Decode(0, 0x18, AlphaCompare(c.f0, c.ref0, c.f1, c.ref1, c.logic));
    EXPECT_EQ(hostgpu::AlphaTestPasses(pe, c.alpha), c.passes);
  }
}

TEST(PixelEngine, DepthFunctionsAndUpdate) {
  // The function number works as a mask: bit 0 accepts a smaller depth, bit 1 an equal one, bit 2
  // a greater one. Function 5 thus passes 499 and 501 but not 500.
  const EfbPixel old{0x111111, 500};
  // Pass for fragment depth 499, 500, 501 under each function.
  const bool passes[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                             {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (unsigned func = 0; func < 8; ++func) {
    const PixelEngineSetup pe =
        Decode(1 | (func << 1) | (1 << 4), 0x18, AlphaCompare(7, 0, 7, 0, 0));
    for (int i = 0; i < 3; ++i) {
      Fragment f{{0x22, 0x22, 0x22, 0xFF}, uint32_t(499 + i)};
      const EfbPixel out = hostgpu::ApplyFragment(pe, f, true, old);
      SCOPED_TRACE(testing::Message() << "func " << func << " depth " << f.depth);
      EXPECT_EQ(out.color, passes[func][i] ? 0x222222u : 0x111111u);
      EXPECT_EQ(out.depth, passes[func][i] ? f.depth : 500u);
    }
  }
  // Writes off keep the depth; with the test off nothing is tested and depth not written.
  Fragment f{{0x22, 0x22, 0x22, 0xFF}, 900};
  EXPECT_EQ(hostgpu::ApplyFragment(Decode(1 | (7 << 1), 0x18, 0), f, true, old),
            (EfbPixel{0x222222, 500}));
  // The function here is less, which 900 against 500 would fail; the colour is written only
  // because the test is off. The write bit is set too, yet the depth stays 500.
  EXPECT_EQ(hostgpu::ApplyFragment(Decode(0 | (1 << 1) | (1 << 4), 0x18, 0), f, true, old),
            (EfbPixel{0x222222, 500}));
}

TEST(PixelEngine, WriteMasksConstantAlphaAndEarlyDepth) {
  const EfbPixel old{0xFFFFFF, 500};
  const Fragment f{{0x00, 0x40, 0x80, 0xC0}, 100};
  // Depth passes and is written in every case that reaches it, so the outcomes differ only through
  // masks, format and alpha result.
  const uint32_t always_z = 1 | (7 << 1) | (1 << 4);
  struct W {
    const char* what;
    uint32_t blend, pe_control, constant_alpha;
    bool alpha_passed;
    EfbPixel expected;
  };
  // Blend bit 3 enables colour writes and bit 4 alpha writes. RGBA6 keeps the top six bits of each
  // component: 0x40, 0x80 and 0xC0 become 0x10, 0x20 and 0x30, and the constant alpha 0x44 becomes
  // 0x11. A masked part keeps the old bits, such as alpha 0x3F. RGB565 fills only the low 16 bits,
  // so the old top byte 0xFF remains. Bit 6 of pe_control tests depth early, so depth is stored
  // even when alpha then fails.
  const W cases[] = {
      {"RGB8 colour write", 0x18, 0, 0, true, {0x004080, 100}},
      {"colour update off", 0x10, 0, 0, true, {0xFFFFFF, 100}},
      {"RGBA6 both", 0x18, 1, 0, true, {(0x10u << 12) | (0x20u << 6) | 0x30u, 100}},
      {"RGBA6 alpha only", 0x10, 1, 0, true, {0xFFFFC0u | 0x30u, 100}},
      {"RGBA6 colour only", 0x08, 1, 0, true, {(0x10u << 12) | (0x20u << 6) | 0x3Fu, 100}},
      {"RGBA6 constant alpha",
       0x18,
       1,
       0x100 | 0x44,
       true,
       {(0x10u << 12) | (0x20u << 6) | 0x11u, 100}},
      {"RGB565", 0x18, 2, 0, true, {0xFF0000u | (0x10u << 5) | 0x10u, 100}},
      {"alpha fails, late depth: nothing", 0x18, 0, 0, false, {0xFFFFFF, 500}},
      {"alpha fails, early depth: depth only", 0x18, 1 << 6, 0, false, {0xFFFFFF, 100}},
  };
  for (const W& c : cases) {
    SCOPED_TRACE(c.what);
    // The state is filled by hand because Decode has no parameter for the constant alpha in 0x42.
    hostgpu::GpuState state;
    state.bp[0x40] = always_z;
    state.bp[0x41] = c.blend;
    state.bp[0x42] = c.constant_alpha;
    state.bp[0x43] = c.pe_control;
    const PixelEngineSetup pe = hostgpu::DecodePixelEngine(state);
    EXPECT_EQ(hostgpu::ApplyFragment(pe, f, c.alpha_passed, old), c.expected);
  }
}

// The decoded setups are dropped: decoding alone must raise the report, without a fragment being
// drawn.
TEST(PixelEngine, SettingsNotModelledAreReported) {
  Decode(0, 0x18 | 1 | (4 << 8) | (5 << 5), 0);
  EXPECT_TRUE(hostgpu::WasReported(hostgpu::Unsupported::kBlending));
  Decode(0, 0x18 | 2 | (6 << 12), 0);
  EXPECT_TRUE(hostgpu::WasReported(hostgpu::Unsupported::kLogicOp));
  // Dithering needs the RGBA6 format here, because in RGB8 it changes nothing and is not reported.
  Decode(0, 0x18 | 4, 0, 1);
  EXPECT_TRUE(hostgpu::WasReported(hostgpu::Unsupported::kDitherLowBitFormat));
  Decode(0, 0x18, 0, 4);
  EXPECT_TRUE(hostgpu::WasReported(hostgpu::Unsupported::kPixelFormat));
}

TEST(PixelEngine, ChangingThePixelFormatReinterpretsTheBits) {
  gputest::GpuRig rig;
  rig.SetPixelFormat(0);
  rig.DrawScreenQuad(0xFC0F3CFF);  // raw 0xFC0F3C
  // Only the register changes; the 24 bits already in the EFB stay as drawn and the copy splits
  // them in groups of six.
  rig.SetPixelFormat(1);
  // Six bits widen to eight by repeating their top two at the bottom: 0x3C becomes 0xF3.
  rig.CopyRgba8(0, 0, 4, 4);
  // 0xFC0F3C as RGBA6: R 0x3F, G 0x00, B 0x3C, A 0x3C.
  EXPECT_EQ(rig.ReadTexel(0, 0, 4), (gputest::Rgba{0xFF, 0x00, 0xF3, 0xF3}));
  // Dithering in RGB8_Z24 changes nothing: the same draw with dither on gives the same bits.
  rig.SetPixelFormat(0);
  // The default blend word with bit 2, dithering, added.
  rig.Bp(0x410004BC);
  rig.DrawScreenQuad(0x123456FF);
  EXPECT_EQ(rig.Pixel(300, 300).color, 0x123456u);
}

}  // namespace

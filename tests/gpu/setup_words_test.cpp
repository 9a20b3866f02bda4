// The program's own set-up words through the model, each replaced by a plausible wrong one:
// the model must not tolerate what the hardware would not, so that the measurement changes.
// The measurement is the konst test's first check: stage 0 outputs the konst V1 (255), a black
// quad over the 201 x 50 viewport, a 200 x 50 copy, the red of texel (125, 25).
#include <gtest/gtest.h>

#include <functional>

#include "gpu_rig.h"

namespace {

using namespace gputest;

struct WrongWord {
  const char* what;
  std::function<void(GpuRig&)> apply;  // loaded after the program's own word
};

class SetupWordsTest : public testing::TestWithParam<bool> {
 protected:
  // The words that GXTest::Init and the konst test leave for the first check, then `wrong`,
  // then the draw, copy and read. The EFB starts black, so a quad that is not drawn reads 0.
  static int KonstCheck(bool reference, const std::function<void(GpuRig&)>& wrong) {
    GpuRig rig(reference);
    rig.SetScissor(0, 0, 639, 527);               // GX_SetScissor(0, 0, 640, 528)
    rig.Bp((0x59u << 24) | (171u << 10) | 171u);  // scissor offset 342 / 2
    rig.Bp(0x2800003F);
    rig.Xf(0x1009, 1);
    rig.Xf(0x100E, 0);
    rig.Xf(0x1010, 0);
    rig.Bp(0x00000410);
    rig.Bp(0x43000000);
    rig.Xf(0x1005, 0);
    rig.Bp(0x410004BC);
    rig.Bp(0x4000000E);
    rig.SetViewport(0, 0, 201, 50, 0, 1);
    rig.Bp(0xC000FFFE);
    rig.Bp(0xC100FFE0);
    rig.Bp(0xC200FFF0);
    rig.Bp(0xC300FFE0);
    rig.Bp(0xF6000000);
    if (wrong) wrong(rig);
    rig.DrawScreenQuad(0x000000FF);
    rig.CopyRgba8(0, 0, 200, 50);
    return rig.ReadTexel(125, 25, 200).r;
  }
};

TEST_P(SetupWordsTest, TheProgramsWordsGiveTheExpectedValue) {
  EXPECT_EQ(KonstCheck(GetParam(), nullptr), 255);
}

TEST_P(SetupWordsTest, EachWrongWordChangesTheMeasurement) {
  const WrongWord cases[] = {
      {"scissor right edge at x 100", [](GpuRig& r) { r.SetScissor(0, 0, 100, 527); }},
      {"scissor left edge at x 200", [](GpuRig& r) { r.SetScissor(200, 0, 639, 527); }},
      {"scissor bottom above row 25", [](GpuRig& r) { r.SetScissor(0, 0, 639, 20); }},
      {"scissor offset 0 instead of 171", [](GpuRig& r) { r.Bp(0x59000000); }},
      {"scissor offset in x only", [](GpuRig& r) { r.Bp((0x59u << 24) | 171u); }},
      {"viewport x offset without 342", [](GpuRig& r) { r.XfFloat(0x101D, 100.5f); }},
      {"viewport y offset without 342", [](GpuRig& r) { r.XfFloat(0x101E, 25.0f); }},
      {"viewport 100 wide", [](GpuRig& r) { r.SetViewport(0, 0, 100, 50, 0, 1); }},
      {"viewport origin x 150", [](GpuRig& r) { r.SetViewport(150, 0, 201, 50, 0, 1); }},
      {"viewport 20 high", [](GpuRig& r) { r.SetViewport(0, 0, 201, 20, 0, 1); }},
      // The quad lies on the near plane; a projection that does not negate z puts it beyond
      // the far plane, and clipping (XF 0x1005 = 0) removes it.
      {"projection z not negated", [](GpuRig& r) { r.XfFloat(0x1024, 1.0f); }},
      {"projection z offset -1", [](GpuRig& r) { r.XfFloat(0x1025, -1.0f); }},
  };
  for (const WrongWord& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(KonstCheck(GetParam(), c.apply), 255);
  }
}

// Clipping off does not rescue a quad beyond the far plane by accident: it draws it (depth
// held at the range), which is why the program's word 0 matters only with depth outside.
TEST_P(SetupWordsTest, ClipModeDecidesOverAQuadOutsideTheDepthRange) {
  auto outside = [](GpuRig& r) { r.XfFloat(0x1024, 1.0f); };
  EXPECT_EQ(KonstCheck(GetParam(), outside), 0);
  EXPECT_EQ(KonstCheck(GetParam(),
                       [&](GpuRig& r) {
                         outside(r);
                         r.Xf(0x1005, 1);
                       }),
            255);
}

// The colour channel words of the two tests: with the material source 0 (the konst test's
// 0x100E and 0x1010) the channel is the material colour register, with 1 (the combiner
// test's) the vertex colour. A stage that passes the rasterized colour shows which.
TEST_P(SetupWordsTest, MaterialSourceSelectsRegisterOrVertexColour) {
  struct Case {
    uint32_t color_ctrl, alpha_ctrl, material;
    Rgba expected;
  };
  const Case cases[] = {
      {0, 0, 0xFFFFFFFF, {255, 255, 255, 255}},  // material white, vertex black
      {1, 1, 0xFFFFFFFF, {0, 0, 0, 0x40}},
      {0, 1, 0x11223344, {0x11, 0x22, 0x33, 0x40}},
      {1, 0, 0x11223344, {0, 0, 0, 0x44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.color_ctrl << c.alpha_ctrl << std::hex << c.material);
    GpuRig rig(GetParam());
    rig.SetViewport(0, 0, 8, 8, 0, 1);
    rig.SetPixelFormat(1);  // RGBA6_Z24 keeps alpha
    rig.Xf(0x100C, c.material);
    rig.Xf(0x100E, c.color_ctrl);
    rig.Xf(0x1010, c.alpha_ctrl);
    rig.DrawScreenQuad(0x00000040);  // the stage passes the rasterized colour 0
    rig.CopyRgba8(0, 0, 8, 8);
    const Rgba texel = rig.ReadTexel(3, 3, 8);
    // RGBA6: the top six bits of each, repeated below.
    auto six = [](uint8_t v) { return uint8_t((v & 0xFC) | (v >> 6)); };
    EXPECT_EQ(texel,
              (Rgba{six(c.expected.r), six(c.expected.g), six(c.expected.b), six(c.expected.a)}));
  }
}

// The copy's clear (trigger bit 11) writes the clear colour of BP 0x4F/0x50 and the depth of
// 0x51 over the copied rectangle: a second copy without a draw reads the clear colour. The
// program's copies never clear, and its clear colour is (0, 0x27, 0, 0xFF).
TEST_P(SetupWordsTest, ClearAfterCopyUsesTheClearColour) {
  struct Case {
    bool clear;
    uint32_t ar, gb;
    Rgba second_copy;
  };
  const Case cases[] = {
      {false, 0x4F00FF00, 0x50002700, {255, 255, 255, 255}},
      {true, 0x4F00FF00, 0x50002700, {0, 0x27, 0, 255}},
      {true, 0x4F00FF12, 0x50003456, {0x12, 0x34, 0x56, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clear << std::hex << c.ar << c.gb);
    GpuRig rig(GetParam());
    rig.SetViewport(0, 0, 16, 16, 0, 1);
    rig.Bp(c.ar);
    rig.Bp(c.gb);
    rig.DrawScreenQuad(0xFFFFFFFF);
    rig.CopyRgba8(0, 0, 16, 16, 0, c.clear);
    EXPECT_EQ(rig.ReadTexel(5, 5, 16), (Rgba{255, 255, 255, 255})) << "before the clear";
    rig.CopyRgba8(0, 0, 16, 16, 0x1000, false);
    EXPECT_EQ(rig.ReadTexel(5, 5, 16, 0x1000), c.second_copy);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SetupWordsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "PerPixel" : "Tiled";
                         });

}  // namespace

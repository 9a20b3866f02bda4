// Clipping against the view volume (XF 0x1005 bit 0 clear) and its absence (bit 0 set):
// depth beyond the near and far planes, vertices behind the eye, the guard band, and the
// toolkit's own quads, which lie on the near plane. Both drawing paths.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/diagnostics.h"
#include "gpu_rig.h"

namespace {

using namespace gputest;
using hostgpu::Unsupported;

constexpr uint32_t kRed = 0xFF0000FF;

class ClippingTest : public testing::TestWithParam<bool> {
 protected:
  ClippingTest() : rig(GetParam()) { rig.Bp(0x4000000F); }  // depth test LEQUAL, no writes

  // The toolkit's full-screen quad at one depth (object z; the projection negates it).
  void ScreenQuadAt(float z, uint32_t rgba) {
    rig.DrawQuad({{{-1, 1, z}, {1, 1, z}, {1, -1, z}, {-1, -1, z}}}, rgba);
  }

  bool Drawn(int x, int y) const { return rig.Pixel(x, y).color == 0xFF0000; }
  int DrawnCount() const {
    int n = 0;
    for (int y = 0; y < 528; ++y)
      for (int x = 0; x < 640; ++x) n += Drawn(x, y);
    return n;
  }

  GpuRig rig;
};

TEST_P(ClippingTest, ToolkitQuadOnTheNearPlaneIsDrawn) {
  // z = 1 becomes clip z = -1 = -w: on the near plane, inside; window depth 0.
  ScreenQuadAt(1, kRed);
  EXPECT_EQ(DrawnCount(), 640 * 528);
  EXPECT_EQ(rig.Pixel(0, 0).depth, 0xFFFFFFu) << "no depth writes";
}

TEST_P(ClippingTest, DepthBeyondNearOrFarIsClippedOnlyWhenClippingIsOn) {
  struct Case {
    float z;             // object z of the whole quad
    uint32_t clip_mode;  // XF 0x1005
    bool drawn;
  };
  const Case cases[] = {
      {1.5f, 0, false},   // clip z -1.5 < -w: in front of the near plane
      {-0.5f, 0, false},  // clip z 0.5 > 0: beyond the far plane
      {0.0f, 0, true},    // on the far plane
      {0.5f, 0, true},    // inside
      {1.5f, 1, true},    // clipping off: drawn, depth held at 0
      {-0.5f, 1, true},   // clipping off: drawn, depth held at 0xFFFFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "z " << c.z << " clip mode " << c.clip_mode);
    GpuRig fresh(GetParam());
    fresh.Bp(0x4000000F);
    fresh.SetViewport(0, 0, 64, 64, 0, 1);
    fresh.Xf(0x1005, c.clip_mode);
    fresh.DrawQuad({{{-1, 1, c.z}, {1, 1, c.z}, {1, -1, c.z}, {-1, -1, c.z}}}, kRed);
    int drawn = 0;
    for (int y = 0; y < 528; ++y)
      for (int x = 0; x < 640; ++x) drawn += fresh.Pixel(x, y).color == 0xFF0000;
    EXPECT_EQ(drawn, c.drawn ? 64 * 64 : 0);
  }
  EXPECT_TRUE(hostgpu::WasReported(Unsupported::kDepthClipping));
}

TEST_P(ClippingTest, QuadCrossingTheNearPlaneIsCutWhereItCrossesIt) {
  // z runs from 1.5 at the left edge to 0.5 at the right, z = 1 - x / 2: it reaches the near
  // plane (z = 1) at object x = 0, EFB x = 320. Window depth is 16777215 (1 - z) = 16777215
  // x / 2. Red runs from 0 on the left to 255 on the right.
  rig.Bp(0x40000017);  // depth writes on, to read the interpolated depth
  std::vector<uint8_t> bytes;
  const float corners[4][3] = {{-1, 1, 1.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 1.5f}};
  const uint32_t colours[4] = {0x000000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0x000000FF};
  for (int i = 0; i < 4; ++i) {
    for (float c : corners[i]) PutF32(bytes, c);
    PutU32(bytes, colours[i]);
  }
  rig.Draw(0x80, 4, bytes);
  for (int y : {0, 263, 527}) {
    SCOPED_TRACE(testing::Message() << "row " << y);
    EXPECT_EQ(rig.Pixel(319, y).depth, 0xFFFFFFu) << "left of the cut";
    // Pixel centres 320.5 and 639.5: object x = 0.5 / 320 and 319.5 / 320.
    EXPECT_NEAR(double(rig.Pixel(320, y).depth), 16777215 * 0.25 / 320, 1.0);
    EXPECT_NEAR(double(rig.Pixel(639, y).depth), 16777215 * 0.5 * 319.5 / 320, 1.0);
    // Red 255 (x + 1) / 2 = 127.7 at pixel 320.
    EXPECT_NEAR(double(rig.Pixel(320, y).color >> 16), 127.7, 1.0);
  }
  // Clipping off: the whole quad, its left half with depth held at 0.
  rig.Xf(0x1005, 1);
  rig.Bp(0x4000001F);  // always, writes on
  rig.Draw(0x80, 4, bytes);
  EXPECT_EQ(rig.Pixel(0, 100).depth, 0u);
  EXPECT_EQ(rig.Pixel(319, 100).depth, 0u);
}

TEST_P(ClippingTest, PartBehindTheEyeIsCutAtTheNearPlane) {
  // Perspective with near 1 and far 100: x' = x, y' = y, z' = -z / 99 - 100 / 99, w = -z.
  const float p[6] = {1, 0, 1, 0, -1.0f / 99, -100.0f / 99};
  for (uint16_t i = 0; i < 6; ++i) rig.XfFloat(0x1020 + i, p[i]);
  rig.Xf(0x1026, 0);
  // A floor below the eye (y = -1) from z = -3 in front to z = +1 behind the eye. The part in
  // front of the near plane (z <= -1) is a trapezoid on screen: at z = -3 it spans object
  // x/w = +-1/3 at y/w = -1/3 (EFB row 352), at z = -1 it spans +-1 at -1 (the bottom edge):
  // its sides run along x/w = +-y/w.
  const std::array<QuadVertex, 4> floor = {{{-1, -1, -3}, {1, -1, -3}, {1, -1, 1}, {-1, -1, 1}}};
  rig.DrawQuad(floor, kRed);
  EXPECT_FALSE(Drawn(320, 300));
  EXPECT_TRUE(Drawn(320, 400));
  // Row 400: y/w = -(400.5 - 264) / 264 = -0.517, so x within 320 +- 165.5.
  EXPECT_FALSE(Drawn(100, 400));
  EXPECT_TRUE(Drawn(200, 400));
  EXPECT_TRUE(Drawn(440, 400));
  EXPECT_FALSE(Drawn(540, 400));
  // Row 526: x within 320 +- 318.2.
  EXPECT_FALSE(Drawn(1, 526));
  EXPECT_TRUE(Drawn(3, 526));
  EXPECT_TRUE(Drawn(636, 526));
  EXPECT_FALSE(Drawn(639, 526));

  // Clipping off: the vertices behind the eye cannot be drawn; neither triangle is.
  GpuRig off(GetParam());
  for (uint16_t i = 0; i < 6; ++i) off.XfFloat(0x1020 + i, p[i]);
  off.Xf(0x1026, 0);
  off.Xf(0x1005, 1);
  off.DrawQuad(floor, kRed);
  EXPECT_NE(off.Pixel(320, 400).color, 0xFF0000u);
  EXPECT_TRUE(hostgpu::WasReported(Unsupported::kOutOfRangeVertex));
}

TEST_P(ClippingTest, GuardBandKeepsHugeQuadsDrawable) {
  // Corners 20000 viewports away, far outside the rasterizer's range: with clipping on the
  // quad is cut to the guard band and covers the EFB; with it off it cannot be drawn.
  const float far = 20000;
  const std::array<QuadVertex, 4> huge = {
      {{-far, far, 1}, {far, far, 1}, {far, -far, 1}, {-far, -far, 1}}};
  rig.SetScissor(100, 100, 131, 131);  // keep the per-pixel reference quick
  rig.DrawQuad(huge, kRed);
  for (int y = 100; y < 132; ++y)
    for (int x = 100; x < 132; ++x) ASSERT_TRUE(Drawn(x, y)) << x << "," << y;
  EXPECT_FALSE(Drawn(99, 100)) << "the scissor still applies";

  GpuRig off(GetParam());
  off.Xf(0x1005, 1);
  off.DrawQuad(huge, kRed);
  EXPECT_NE(off.Pixel(110, 110).color, 0xFF0000u);
}

TEST_P(ClippingTest, OtherClipModeBitsAreReportedAndIgnored) {
  rig.SetViewport(0, 0, 64, 64, 0, 1);
  rig.Xf(0x1005, 6);
  ScreenQuadAt(1.5f, kRed);
  EXPECT_EQ(DrawnCount(), 0) << "still clipping";
  EXPECT_TRUE(hostgpu::WasReported(Unsupported::kClipModeBits));
}

INSTANTIATE_TEST_SUITE_P(Paths, ClippingTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "PerPixel" : "Tiled";
                         });

}  // namespace

// Coverage: the top-left fill rule on small triangles and on quads sharing an edge, spans
// against per-pixel edge tests, the scissor and its offset, culling, interpolation.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "gpu/rasterizer/rasterizer.h"
#include "gpu_rig.h"

namespace {

using hostgpu::FixedPoint;
using hostgpu::Triangle;
using namespace gputest;

FixedPoint Px(double x, double y) { return FixedPoint{int64_t(x * 16), int64_t(y * 16)}; }

std::set<std::pair<int, int>> Covered(const Triangle& t) {
  std::set<std::pair<int, int>> pixels;
  const hostgpu::PixelRect b = t.Bounds();
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x)
      if (t.Covers(x, y)) pixels.insert({x, y});
  return pixels;
}

TEST(FillRule, HalvesOfASquareWithEdgesThroughPixelCentres) {
  // The square (0.5, 0.5)-(4.5, 4.5) cut along its diagonal: both halves' edges pass
  // exactly through pixel centres. Top and left edges are in, right and bottom ones out.
  Triangle upper, lower;
  ASSERT_TRUE(upper.Setup(Px(0.5, 0.5), Px(4.5, 0.5), Px(0.5, 4.5)));
  ASSERT_TRUE(lower.Setup(Px(4.5, 0.5), Px(4.5, 4.5), Px(0.5, 4.5)));
  std::set<std::pair<int, int>> expected_upper, expected_lower;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) (x + y <= 3 ? expected_upper : expected_lower).insert({x, y});
  EXPECT_EQ(Covered(upper), expected_upper);
  EXPECT_EQ(Covered(lower), expected_lower);
  // The same halves given counter-clockwise cover the same pixels.
  Triangle upper_ccw;
  ASSERT_TRUE(upper_ccw.Setup(Px(0.5, 0.5), Px(0.5, 4.5), Px(4.5, 0.5)));
  EXPECT_FALSE(upper_ccw.clockwise());
  EXPECT_EQ(Covered(upper_ccw), expected_upper);
}

TEST(FillRule, SmallTriangles) {
  struct Small {
    const char* what;
    FixedPoint a, b, c;
    std::set<std::pair<int, int>> pixels;
  };
  const Small cases[] = {
      {"a single pixel centre on a top-left corner",
       Px(2.5, 2.5),
       Px(3.5, 2.5),
       Px(2.5, 3.5),
       {{2, 2}}},
      {"a centre on the bottom edge is out", Px(0, 0), Px(2, 0), Px(0, 1.5), {{0, 0}}},
      {"a centre on the right edge is out", Px(0, 0), Px(1.5, 0), Px(0, 2), {{0, 0}}},
      {"a sliver between centres covers nothing", Px(0, 0.6), Px(5, 0.6), Px(0, 0.9), {}},
      {"a tall thin triangle", Px(3.4, 0), Px(3.6, 0), Px(3.5, 3), {{3, 0}, {3, 1}, {3, 2}}},
  };
  for (const Small& s : cases) {
    SCOPED_TRACE(s.what);
    Triangle t;
    ASSERT_TRUE(t.Setup(s.a, s.b, s.c));
    EXPECT_EQ(Covered(t), s.pixels);
  }
  Triangle degenerate;
  EXPECT_FALSE(degenerate.Setup(Px(0, 0), Px(1, 1), Px(2, 2)));
}

TEST(FillRule, FansAroundAPointCoverEachPixelOnce) {
  // Star-shaped fans of triangles whose vertices sit on a coarse grid, so that many pixel
  // centres fall exactly on shared edges: no pixel may be covered twice, and spans must
  // agree with the per-pixel test.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> coord(0, 64);
  for (int fan = 0; fan < 40; ++fan) {
    const FixedPoint centre = Px(16, 16);
    std::vector<FixedPoint> rim;
    const int n = 3 + fan % 6;
    for (int i = 0; i < n; ++i) {
      const double angle = 6.283185307179586 * (i + 0.5 * (coord(rng) / 64.0)) / n;
      const double radius = 4 + coord(rng) / 8.0;
      // Rim points on the 1/2-pixel grid (pixel centres and corners).
      rim.push_back(FixedPoint{int64_t(std::lround((16 + radius * std::cos(angle)) * 2)) * 8,
                               int64_t(std::lround((16 + radius * std::sin(angle)) * 2)) * 8});
    }
    std::vector<int> count(32 * 32, 0);
    for (int i = 0; i < n; ++i) {
      Triangle t;
      if (!t.Setup(centre, rim[i], rim[(i + 1) % n])) continue;
      const hostgpu::PixelRect b = hostgpu::Intersect(t.Bounds(), {0, 0, 31, 31});
      for (int y = b.y0; y <= b.y1; ++y) {
        int x0 = 0, x1 = -1;
        const bool any = t.RowSpan(y, x0, x1);
        for (int x = b.x0; x <= b.x1; ++x) {
          const bool covers = t.Covers(x, y);
          ASSERT_EQ(covers, any && x >= x0 && x <= x1)
              << "fan " << fan << " pixel " << x << "," << y;
          count[y * 32 + x] += covers;
        }
      }
    }
    for (int i = 0; i < 32 * 32; ++i) ASSERT_LE(count[i], 1) << "fan " << fan << " pixel " << i;
  }
}

// Through the pipeline, with the viewport set so that object x, y are EFB pixels.
class RasterPipelineTest : public testing::Test {
 protected:
  RasterPipelineTest() {
    rig.XfFloat(0x101A, 1);
    rig.XfFloat(0x101B, 1);
    rig.XfFloat(0x101D, 342);
    rig.XfFloat(0x101E, 342);
  }
  void Quad(float x0, float y0, float x1, float y1, uint32_t rgba, float z = 0.5f) {
    rig.DrawQuad({{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}}, rgba);
  }
  uint32_t Color(int x, int y) const { return rig.Pixel(x, y).color; }
  GpuRig rig;
};

TEST_F(RasterPipelineTest, QuadsSharingASlantedEdgeCoverEachPixelOnce) {
  // Depth LESS with writes: where both quads covered a pixel the first one would stay.
  rig.Bp(0x40000013);
  const float top = 2, bottom = 37.5;
  const float edge_top = 20.3125f, edge_bottom = 9.5f;  // the shared edge, on 1/16 pixels
  rig.DrawQuad(
      {{{1, top, 0.5f}, {edge_top, top, 0.5f}, {edge_bottom, bottom, 0.5f}, {1, bottom, 0.5f}}},
      0xFF0000FF);
  rig.DrawQuad(
      {{{edge_top, top, 0.5f}, {40, top, 0.5f}, {40, bottom, 0.5f}, {edge_bottom, bottom, 0.5f}}},
      0x0000FFFF);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 44; ++x) {
      // Side of the pixel centre against the edge, in 1/16 pixels: on the edge counts as
      // the right quad's (its left edge).
      const int64_t cx = 16 * x + 8, cy = 16 * y + 8;
      const int64_t ex0 = int64_t(edge_top * 16), ey0 = int64_t(top * 16);
      const int64_t ex1 = int64_t(edge_bottom * 16), ey1 = int64_t(bottom * 16);
      const int64_t side = (ex1 - ex0) * (cy - ey0) - (ey1 - ey0) * (cx - ex0);
      const bool rows = cy >= 16 * top && cy < 16 * bottom;
      uint32_t expected = 0;  // the EFB starts black
      if (rows && cx >= 16 && side > 0) expected = 0xFF0000;
      if (rows && cx < 16 * 40 && side <= 0) expected = 0x0000FF;
      ASSERT_EQ(Color(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(RasterPipelineTest, AdjacentRectanglesAndPixelCentres) {
  rig.Bp(0x40000013);
  Quad(0.5f, 0.5f, 4.5f, 3.5f, 0x102030FF);        // pixels 0-3 x 0-2
  Quad(4.5f, 0.5f, 6.0f, 3.5f, 0x405060FF);        // pixel columns 4-5 (5.5 < 6)
  Quad(0.5f, 3.5625f, 6.0f, 4.4375f, 0x708090FF);  // no centre inside
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t expected = y > 2 ? 0 : x < 4 ? 0x102030 : x < 6 ? 0x405060 : 0;
      ASSERT_EQ(Color(x, y), expected) << x << "," << y;
    }
}

TEST_F(RasterPipelineTest, ScissorIsInclusiveInRasterizerCoordinates) {
  rig.SetScissor(10, 20, 30, 25);
  Quad(0, 0, 64, 64, 0xFFFFFFFF);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 10 && x <= 30 && y >= 20 && y <= 25;
      ASSERT_EQ(Color(x, y), inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}

TEST_F(RasterPipelineTest, ScissorOffsetMovesTheEfbButNotTheScissor) {
  // Offset 166 x 2 = 332 instead of 342: EFB x = rasterizer x - 332, ten pixels right.
  rig.Bp((0x59u << 24) | (171u << 10) | 166u);
  rig.SetScissor(0, 0, 20, 527);  // rasterizer x 342..362, EFB x 10..30
  Quad(0, 0, 8, 4, 0xFFFFFFFF);
  Quad(12, 4, 40, 8, 0x808080FF);
  for (int x = 0; x < 50; ++x) {
    ASSERT_EQ(Color(x, 0), x >= 10 && x < 18 ? 0xFFFFFFu : 0u) << x;
    ASSERT_EQ(Color(x, 5), x >= 22 && x <= 30 ? 0x808080u : 0u) << x;
  }
}

TEST_F(RasterPipelineTest, CullModes) {
  struct Cull {
    unsigned mode;
    bool clockwise_drawn, counter_clockwise_drawn;
  };
  const Cull cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}};
  for (const Cull& c : cases) {
    SCOPED_TRACE(testing::Message() << "cull mode " << c.mode);
    rig.Bp(0x40000000);  // no depth test
    rig.Bp(0x00000010);
    Quad(0, 0, 64, 64, 0);
    rig.Bp(0x00000010 | (c.mode << 14));
    // Top-left, top-right, bottom-right, bottom-left is clockwise on screen (a front face).
    rig.DrawQuad({{{2, 2, 0}, {6, 2, 0}, {6, 6, 0}, {2, 6, 0}}}, 0xFFFFFFFF);
    rig.DrawQuad({{{10, 2, 0}, {10, 6, 0}, {14, 6, 0}, {14, 2, 0}}}, 0xFFFFFFFF);
    EXPECT_EQ(Color(3, 3) != 0, c.clockwise_drawn);
    EXPECT_EQ(Color(11, 3) != 0, c.counter_clockwise_drawn);
  }
}

TEST_F(RasterPipelineTest, ColourAndDepthInterpolated) {
  rig.Bp(0x4000001F);  // depth test always, with writes
  std::vector<uint8_t> bytes;
  // Left column black at depth 0 (z = 1), right column white at full depth (z = 0).
  const float xs[4] = {0, 256, 256, 0}, ys[4] = {0, 0, 4, 4}, zs[4] = {1, 0, 0, 1};
  const uint32_t colors[4] = {0x000000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0x000000FF};
  for (int i = 0; i < 4; ++i) {
    PutF32(bytes, xs[i]);
    PutF32(bytes, ys[i]);
    PutF32(bytes, zs[i]);
    PutU32(bytes, colors[i]);
  }
  rig.Draw(0x80, 4, bytes);
  for (int x : {0, 1, 100, 127, 128, 200, 255}) {
    const double t = (x + 0.5) / 256.0;
    const uint32_t c = uint32_t(std::floor(255 * t + 0.5));
    EXPECT_EQ(Color(x, 1), (c << 16) | (c << 8) | c) << x;
    EXPECT_EQ(rig.Pixel(x, 1).depth, uint32_t(std::floor(16777215 * t + 0.5))) << x;
  }
}

}  // namespace

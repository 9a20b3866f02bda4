// Vertex formats, the position matrix, projection and viewport, and the colour channels.
#include <gtest/gtest.h>

#include <bit>

#include "gpu/diagnostics.h"
#include "gpu/transform/transform.h"
#include "gpu/vertex_loader/vertex_loader.h"
#include "gpu_rig.h"

namespace {

using hostgpu::LoadedVertex;

// Decodes with vertex format 0, so the tests describe attributes through CP words 0x50, 0x60 and
// 0x70. The result can hold fewer vertices than count when the bytes run out.
std::vector<LoadedVertex> Load(const hostgpu::GpuState& state, const std::vector<uint8_t>& bytes,
                               size_t count) {
  std::vector<LoadedVertex> out;
  hostgpu::LoadVertices(hostgpu::ComputeVertexLayout(state, 0), bytes.data(), bytes.size(), count,
                        out);
  return out;
}

// Integer components are big-endian and divided by 2^frac: format 2 with frac 4 turns 0x0123 into
// 291 / 16 = 18.1875, and format 3 with frac 8 turns 0x0180 into 384 / 256 = 1.5. With elements 0
// the stream holds no z, which must come out as 0. The expected values are exact in a float, so
// plain equality works.
TEST(VertexLoader, PositionFormats) {
  struct P {
    unsigned elements, format, frac;  // group A bits 0, 1-3, 4-8
    std::vector<uint8_t> bytes;
    float x, y, z;
  };
  const P cases[] = {
      {0, 0, 0, {200, 7}, 200, 7, 0},
      {1, 0, 2, {200, 7, 1}, 50, 1.75f, 0.25f},
      {1, 1, 0, {0xFF, 0x80, 0x7F}, -1, -128, 127},
      {1, 2, 4, {0x01, 0x23, 0xFF, 0xFF, 0, 16}, 18.1875f, 4095.9375f, 1},
      {0, 3, 8, {0xFF, 0x00, 0x01, 0x80}, -1, 1.5f, 0},
      {1, 4, 0, {0x3F, 0x80, 0, 0, 0xC0, 0x40, 0, 0, 0x43, 0x2A, 0x80, 0}, 1, -3, 170.5f},
  };
  for (const P& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " frac " << c.frac);
    hostgpu::GpuState state;
    state.cp[0x50] = 1 << 9;
    state.cp[0x70] = c.elements | (c.format << 1) | (c.frac << 4);
    const auto v = Load(state, c.bytes, 1);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].position[0], c.x);
    EXPECT_EQ(v[0].position[1], c.y);
    EXPECT_EQ(v[0].position[2], c.z);
  }
}

// Narrow channels widen to 8 bits by repeating their top bits below: in 0x8410 the 5-bit red 16
// becomes 128 + 4 = 0x84 and the 6-bit green 32 becomes 128 + 2 = 0x82. Formats without alpha give
// 255; format 2 has a fourth byte whose value is ignored.
TEST(VertexLoader, ColourFormats) {
  struct C {
    unsigned format;
    std::vector<uint8_t> bytes;
    uint8_t rgba[4];
  };
  const C cases[] = {
      {0, {0xF8, 0x1F}, {255, 0, 255, 255}},
      {0, {0x84, 0x10}, {0x84, 0x82, 0x84, 255}},
      {1, {1, 2, 3}, {1, 2, 3, 255}},
      {2, {1, 2, 3, 4}, {1, 2, 3, 255}},
      {3, {0x12, 0x34}, {0x11, 0x22, 0x33, 0x44}},
      {4, {0xFC, 0x18, 0x15}, {0xFF, 0x04, 0x82, 0x55}},
      {5, {9, 8, 7, 6}, {9, 8, 7, 6}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour format " << c.format);
    hostgpu::GpuState state;
    state.cp[0x50] = (1 << 9) | (1 << 15);                         // position, colour 1
    state.cp[0x70] = 0 | (0 << 1) | (1 << 17) | (c.format << 18);  // XY U8
    std::vector<uint8_t> bytes = {1, 2};
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    const auto v = Load(state, bytes, 1);
    ASSERT_EQ(v.size(), 1u);
    // Colour 1 on its own must stay in slot 1 and not move down into the free slot 0.
    EXPECT_FALSE(v[0].has_color[0]);
    ASSERT_TRUE(v[0].has_color[1]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[0].color[1][i], c.rgba[i]) << i;
  }
}

// One vertex takes 1 + 1 + 4 + 12 + 4 + 8 + 2 = 32 bytes. A wrong attribute size would shift the
// second vertex, whose matrix index, position and red differ from the first one's.
TEST(VertexLoader, OtherAttributesKeepTheStreamInStep) {
  hostgpu::GpuState state;
  // Position matrix index, texture matrix 0 index, position XY S16, normal F32 x3,
  // colour 0 RGBA8, texcoord 0 ST F32, texcoord 1 indexed (16-bit).
  state.cp[0x50] = 1 | 2 | (1 << 9) | (1 << 11) | (1 << 13);
  state.cp[0x60] = 1 | (3 << 2);
  state.cp[0x70] = (3 << 1) | (4 << 10) | (5 << 14) | (1 << 21) | (4 << 22);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 2; ++i) {
    bytes.push_back(uint8_t(6 + i));  // position matrix index
    bytes.push_back(0);
    for (int k = 0; k < 2; ++k) bytes.insert(bytes.end(), {0x00, uint8_t(10 * i + k)});
    for (int k = 0; k < 3 * 4 + 0; ++k) bytes.push_back(0x3F);
    bytes.insert(bytes.end(), {uint8_t(i), 2, 3, 4});
    for (int k = 0; k < 8; ++k) bytes.push_back(0x40);
    // Texcoord 1 is reported as unsupported, yet its two index bytes must still count towards the
    // stride.
    bytes.insert(bytes.end(), {0x12, 0x34});
  }
  const auto v = Load(state, bytes, 2);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_TRUE(hostgpu::WasReported(hostgpu::Unsupported::kIndexedAttribute));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(v[i].pos_matrix, 6 + i);
    EXPECT_EQ(v[i].position[0], 10 * i);
    EXPECT_EQ(v[i].position[1], 10 * i + 1);
    EXPECT_EQ(v[i].color[0][0], i);
    EXPECT_EQ(v[i].color[0][3], 4);
  }
  // Data for fewer vertices than the count: only the complete ones.
  bytes.resize(bytes.size() - 1);
  // 63 of the 64 bytes are left.
  EXPECT_EQ(Load(state, bytes, 2).size(), 1u);
}

class TransformTest : public testing::Test {
 protected:
  // Decodes the registers anew on each call, so a write through rig takes effect at the next one.
  // A negative matrix gives the vertex no index of its own and leaves the choice to the registers.
  hostgpu::ScreenVertex Transform(float x, float y, float z, int matrix = -1) {
    LoadedVertex v;
    v.position[0] = x, v.position[1] = y, v.position[2] = z;
    v.has_color[0] = true;
    const uint8_t c[4] = {10, 20, 30, 40};
    std::copy(c, c + 4, v.color[0]);
    if (matrix >= 0) {
      v.has_pos_matrix = true;
      v.pos_matrix = uint8_t(matrix);
    }
    return hostgpu::TransformVertex(rig.state, hostgpu::DecodeTransform(rig.state), v);
  }
  gputest::GpuRig rig;
};

TEST_F(TransformTest, MatrixProjectionAndViewport) {
  // Default: identity, orthographic (1, 0, 1, 0, -1, 0), viewport 640 x 528.
  auto s = Transform(-1, 1, 1);
  // x is 662 - 320 and y is 606 - 264, as y grows downwards on the screen; z' = -1 gives the depth
  // 16777215 * (1 - 1) = 0.
  EXPECT_FLOAT_EQ(s.x, 342);
  EXPECT_FLOAT_EQ(s.y, 342);
  EXPECT_FLOAT_EQ(s.z, 0);
  s = Transform(0.5f, -0.5f, 0.25f);
  EXPECT_FLOAT_EQ(s.x, 662 + 160);
  EXPECT_FLOAT_EQ(s.y, 606 + 132);
  EXPECT_FLOAT_EQ(s.z, 16777215 * 0.75f);
  // Matrix 3 (words 12-23) scales x by 2 and moves y by 0.25; chosen by XF 0x1018 or per vertex.
  const float m[12] = {2, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1, 0};
  // A matrix index counts rows of four words, so matrix 3 starts at word 12.
  for (uint16_t i = 0; i < 12; ++i) rig.XfFloat(12 + i, m[i]);
  rig.Xf(0x1018, 3);
  s = Transform(0.25f, 0, 0);
  EXPECT_FLOAT_EQ(s.x, 662 + 160);
  EXPECT_FLOAT_EQ(s.y, 606 - 66);
  // With the register back at 0, only the vertex's own index can pick matrix 3.
  rig.Xf(0x1018, 0);
  EXPECT_FLOAT_EQ(Transform(0.25f, 0, 0, 3).x, 662 + 160);
  // Orthographic offsets p1, p3, p5.
  const float ortho[6] = {0.5f, 0.25f, 2, -0.5f, -0.5f, 0.5f};
  for (uint16_t i = 0; i < 6; ++i) rig.XfFloat(0x1020 + i, ortho[i]);
  // x' = 0.5 + 0.25 = 0.75, y' = 2 * 0.5 - 0.5 = 0.5 and z' = -0.5 + 0.5 = 0.
  s = Transform(1, 0.5f, 1);
  EXPECT_FLOAT_EQ(s.x, 662 + 0.75f * 320);
  EXPECT_FLOAT_EQ(s.y, 606 - 0.5f * 264);
  EXPECT_FLOAT_EQ(s.z, 16777215 * 1.0f);
  // Perspective: x' = p0 x + p1 z, y' = p2 y + p3 z, z' = p4 z + p5, w = -z.
  const float persp[6] = {1, 0.5f, 1, 0, -1, -2};
  for (uint16_t i = 0; i < 6; ++i) rig.XfFloat(0x1020 + i, persp[i]);
  // 0 selects perspective, which divides by w before the viewport applies.
  rig.Xf(0x1026, 0);
  s = Transform(1, 1, -2);
  EXPECT_TRUE(s.valid);
  EXPECT_FLOAT_EQ(s.x, 662 + 0 * 320);          // (1 - 1) / 2
  EXPECT_FLOAT_EQ(s.y, 606 - 0.5f * 264);       // 1 / 2
  EXPECT_FLOAT_EQ(s.z, 16777215 * (1 + 0.0f));  // (2 - 2) / 2 = 0
  EXPECT_FALSE(Transform(1, 1, 2).valid);       // behind the eye
}

// Bit 0 of each control word picks the source, 1 for the vertex and 0 for the register 0x100C,
// whose top byte is red. Colour and alpha choose separately. A channel count of 0 gives zeros even
// when both pick the vertex.
TEST_F(TransformTest, ColourChannelsWithLightingOff) {
  rig.Xf(0x100C, 0x11223344);
  struct Ch {
    uint32_t color_ctrl, alpha_ctrl, count;
    uint8_t rgba[4];
  };
  const Ch cases[] = {
      {1, 1, 1, {10, 20, 30, 40}},   {0, 0, 1, {0x11, 0x22, 0x33, 0x44}},
      {1, 0, 1, {10, 20, 30, 0x44}}, {0, 1, 1, {0x11, 0x22, 0x33, 40}},
      {1, 1, 0, {0, 0, 0, 0}},
  };
  for (const Ch& c : cases) {
    rig.Xf(0x100E, c.color_ctrl);
    rig.Xf(0x1010, c.alpha_ctrl);
    rig.Xf(0x1009, c.count);
    const auto s = Transform(0, 0, 0);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(s.color[0][i], c.rgba[i]) << c.color_ctrl << c.alpha_ctrl << c.count;
  }
  // The last case left the count at 0, which would turn the red checked below into 0.
  rig.Xf(0x1009, 1);
  rig.Xf(0x100E, 1 | 2);  // lighting on: reported, computed as if off
  const auto s = Transform(0, 0, 0);
  EXPECT_TRUE(hostgpu::WasReported(hostgpu::Unsupported::kLighting));
  EXPECT_EQ(s.color[0][0], 10);
}

}  // namespace

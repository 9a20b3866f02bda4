// Seeded random configurations and primitives drawn through the fast path (spans, uniform
// shading, whole tiles, a uniform EFB changed as one value, copies written as repeated
// blocks, repeated draws that keep their screen vertices) and the per-pixel reference must
// leave bit-identical EFBs and copies. Some draws reach beyond the depth range or far beyond
// the screen, with clipping on or off.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "gpu_rig.h"

namespace {

using namespace gputest;

class Differential {
 public:
  explicit Differential(uint32_t seed)
      : fast_(false), reference_(true), rng_(seed), next_edge_(seed % 4) {
    for (GpuRig* r : {&fast_, &reference_}) {
      // Object x, y are rasterizer pixels minus 342; z 0..1 maps onto the depth range.
      r->XfFloat(0x101A, 1);
      r->XfFloat(0x101B, 1);
      r->XfFloat(0x101D, 342);
      r->XfFloat(0x101E, 342);
      r->Cp(0x50, 0xA200);  // position, colours 0 and 1
      r->Cp(0x70, 0x40016009 | (1u << 17) | (5u << 18));
      r->Xf(0x1008, 2);
      r->Xf(0x1009, 2);
    }
  }

  void Bp(uint32_t word) {
    fast_.Bp(word);
    reference_.Bp(word);
  }
  void Xf(uint16_t address, uint32_t value) {
    fast_.Xf(address, value);
    reference_.Xf(address, value);
  }

  uint32_t Rand(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  bool Chance(uint32_t percent) { return Rand(100) < percent; }

  void RandomConfiguration() {
    const unsigned stages = 1 + Rand(4);
    Bp((0x00u << 24) | (2u << 4) | ((stages - 1) << 10) | (Rand(4) << 14));
    Bp((0x40u << 24) | (Chance(60) ? 1u : 0u) | (Rand(8) << 1) | (Rand(2) << 4));
    Bp((0x41u << 24) | (Rand(4) << 3));
    Bp((0x42u << 24) | (Rand(2) << 8) | Rand(256));
    Bp((0x43u << 24) | Rand(3) | (Chance(30) ? 1u << 6 : 0u));
    Bp((0xF3u << 24) | (Chance(70) ? 0x3F0000u : (Rand(1u << 8) << 16) | Rand(1u << 16)));
    for (unsigned i = 0; i < 4; ++i)  // TEV orders: colour channel 0, 1 or zero
      Bp(((0x28u + i) << 24) | (kChans[Rand(3)] << 7) | (kChans[Rand(3)] << 19));
    for (unsigned s = 0; s < stages; ++s) {
      Bp(((0xC0u + 2 * s) << 24) | Rand(1u << 24));
      Bp(((0xC1u + 2 * s) << 24) | Rand(1u << 24));
    }
    for (unsigned i = 0; i < 8; ++i) Bp(((0xF6u + i) << 24) | Rand(1u << 24));
    for (unsigned i = 0; i < 4; ++i)
      for (bool konst : {false, true})
        for (uint32_t w : TevRegisterWords(i, int(Rand(2048)) - 1024, int(Rand(2048)) - 1024,
                                           int(Rand(2048)) - 1024, int(Rand(2048)) - 1024, konst))
          Bp(w);
    for (uint16_t ch = 0; ch < 2; ++ch) {
      Xf(0x100C + ch, Rand(0xFFFFFFFF));
      Xf(0x100E + ch, Rand(2));
      Xf(0x1010 + ch, Rand(2));
    }
    if (Chance(60)) {
      fast_.SetScissor(0, 0, 639, 527);
      reference_.SetScissor(0, 0, 639, 527);
    } else if (Chance(50)) {
      ScissorAllButAnEdge();
    } else {
      const int l = int(Rand(300)), t = int(Rand(300));
      const int r = l + int(Rand(400)), b = t + int(Rand(300));
      fast_.SetScissor(l, t, r, b);
      reference_.SetScissor(l, t, r, b);
    }
    Bp((0x59u << 24) | ((171u - Rand(3) * Rand(2)) << 10) | (171u - Rand(3) * Rand(2)));
    Xf(0x1005, Chance(25) ? 1 : 0);  // clipping off or on
  }

  void RandomDraw() {
    static constexpr uint8_t kOpcodes[] = {0x80, 0x88, 0x90, 0x98, 0xA0};
    const uint8_t opcode = kOpcodes[Rand(5)];
    const bool uniform = Chance(60);
    const bool rectangle = (opcode == 0x80 || opcode == 0x88) && Chance(70);
    const uint16_t count = rectangle ? uint16_t(4 * (1 + Rand(2))) : uint16_t(3 + Rand(7));
    // Now and then a draw that the guard band cuts, or whose depths leave the range.
    const float size = Chance(4) ? 2e7f : Chance(15) ? 700.0f : Chance(50) ? 80.0f : 24.0f;
    const float z_lo = Chance(20) ? -0.5f : 0.0f, z_span = z_lo < 0 ? 2.0f : 1.0f;
    auto random_z = [&] { return z_lo + z_span * float(Rand(1000)) / 1000.0f; };
    const float cx = float(Rand(640)), cy = float(Rand(528));
    const uint32_t c0 = Rand(0xFFFFFFFF), c1 = Rand(0xFFFFFFFF);
    const float z0 = random_z();
    std::vector<uint8_t> bytes;
    float rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0;
    for (uint16_t i = 0; i < count; ++i) {
      if (rectangle && i % 4 == 0) {
        // On the 1/16 grid, often on pixel centres and tile edges.
        auto coord = [&](float c) {
          return Chance(30) ? std::round(c) + 0.5f : std::round(c * 16) / 16;
        };
        rx0 = coord(cx + (float(Rand(1000)) / 1000.0f - 0.7f) * size);
        ry0 = coord(cy + (float(Rand(1000)) / 1000.0f - 0.7f) * size);
        rx1 = coord(rx0 + float(Rand(1000)) / 1000.0f * size);
        ry1 = coord(ry0 + float(Rand(1000)) / 1000.0f * size);
        if (Chance(30)) std::swap(ry0, ry1);  // counter-clockwise
      }
      float x, y;
      if (rectangle) {
        const int k = i % 4;
        x = (k == 0 || k == 3) ? rx0 : rx1;
        y = (k < 2) ? ry0 : ry1;
      } else {
        x = cx + (float(Rand(2000)) / 1000.0f - 1) * size;
        y = cy + (float(Rand(2000)) / 1000.0f - 1) * size;
      }
      PutF32(bytes, x);
      PutF32(bytes, y);
      PutF32(bytes, uniform ? z0 : random_z());
      PutU32(bytes, uniform ? c0 : Rand(0xFFFFFFFF));
      PutU32(bytes, uniform ? c1 : Rand(0xFFFFFFFF));
    }
    DrawBoth(opcode, count, bytes);
  }

  void RandomCopy() {
    const int left = int(Rand(600)), top = int(Rand(500));
    const int width = 1 + int(Rand(uint32_t(640 - left))),
              height = 1 + int(Rand(uint32_t(528 - top)));
    Bp((0x4Fu << 24) | Rand(1u << 16));
    Bp((0x50u << 24) | Rand(1u << 16));
    Bp((0x51u << 24) | Rand(1u << 24));
    const bool clear = Chance(40);
    // Mostly rows of tiles back to back, as the toolkit copies; sometimes a wider stride.
    const uint32_t tiles_x = uint32_t(width + 3) / 4, tiles_y = uint32_t(height + 3) / 4;
    const uint32_t stride_units = Chance(75) ? 2 * tiles_x : 2 * tiles_x + 1 + Rand(40);
    if (fast_.pipeline.efb().IsUniform()) ++uniform_copies_;
    for (GpuRig* r : {&fast_, &reference_}) {
      r->Bp((0x49u << 24) | (uint32_t(top) << 10) | uint32_t(left));
      r->Bp((0x4Au << 24) | (uint32_t(height - 1) << 10) | uint32_t(width - 1));
      r->Bp((0x4Du << 24) | stride_units);
      r->Bp(0x4Bu << 24);
      r->Bp((0x52u << 24) | (12u << 3) | 3u | (clear ? 1u << 11 : 0u));
    }
    const size_t bytes = size_t(tiles_y - 1) * stride_units * 32 + size_t(tiles_x) * 64;
    ASSERT_TRUE(
        std::equal(fast_.memory.begin(), fast_.memory.begin() + bytes, reference_.memory.begin()))
        << "copy " << left << "," << top << " " << width << "x" << height << ", stride "
        << stride_units * 32;
  }

  // A flat quad over at least the whole EFB (the toolkit's full-viewport quad and larger),
  // either winding; the scissor and its offset decide whether it still covers every pixel.
  void WholeEfbDraw() {
    const float left = -float(Rand(3)) * 7.5f, top = -float(Rand(3)) * 9.25f;
    const float right = 640 + float(Rand(3)) * 11.5f, bottom = 528 + float(Rand(3)) * 6.75f;
    const bool clockwise = Chance(70);
    const float y0 = clockwise ? top : bottom, y1 = clockwise ? bottom : top;
    const float xs[4] = {left, right, right, left}, ys[4] = {y0, y0, y1, y1};
    const float z = float(Rand(1000)) / 1000.0f;
    const uint32_t c0 = Rand(0xFFFFFFFF), c1 = Rand(0xFFFFFFFF);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
      PutF32(bytes, xs[i]);
      PutF32(bytes, ys[i]);
      PutF32(bytes, z);
      PutU32(bytes, c0);
      PutU32(bytes, c1);
    }
    if (fast_.pipeline.efb().IsUniform()) ++uniform_draws_;
    DrawBoth(0x80, 4, bytes);
  }

  // The previous draw once more, byte for byte (the fast path may take its screen vertices
  // over), often with one register of the vertex stage changed first and put back after:
  // the viewport, the position matrix, which matrix is current, the vertex colour format,
  // or the channel's colour source.
  void RepeatLastDraw() {
    if (last_bytes_.empty()) return;
    struct Change {
      bool xf;
      uint16_t address;
      uint32_t value;
    };
    std::vector<Change> undo;
    auto set_xf = [&](uint16_t address, uint32_t value) {
      undo.push_back({true, address, address < 0x800 ? fast_.state.xf_mem[address]
                                                     : fast_.state.xf_regs[address - 0x1000]});
      Xf(address, value);
    };
    auto set_cp = [&](uint8_t address, uint32_t value) {
      undo.push_back({false, address, fast_.state.cp[address]});
      fast_.Cp(address, value);
      reference_.Cp(address, value);
    };
    switch (Rand(8)) {
      case 0:  // viewport x scale
        set_xf(0x101A, std::bit_cast<uint32_t>(1.0f + float(Rand(50)) / 100.0f));
        break;
      case 1:  // translation of position matrix 0
        set_xf(0x0003, std::bit_cast<uint32_t>(float(Rand(40)) - 20.0f));
        break;
      case 2: {  // matrix 1, shifted, made current
        const float shifted[12] = {1, 0, 0, 7, 0, 1, 0, -5, 0, 0, 1, 0};
        for (uint16_t i = 0; i < 12; ++i) set_xf(4 + i, std::bit_cast<uint32_t>(shifted[i]));
        set_xf(0x1018, 1);
        break;
      }
      case 3:  // colour 0 as RGBX8: the same bytes, alpha 255
        set_cp(0x70, (fast_.state.cp[0x70] & ~(7u << 14)) | (2u << 14));
        break;
      case 4:  // colour of channel 0 from the material register
        set_xf(0x100C, Rand(0xFFFFFFFF));
        set_xf(0x100E, 0);
        break;
      default:  // no change
        break;
    }
    DrawBoth(last_opcode_, last_count_, std::vector<uint8_t>(last_bytes_));
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      if (it->xf) {
        Xf(it->address, it->value);
      } else {
        fast_.Cp(static_cast<uint8_t>(it->address), it->value);
        reference_.Cp(static_cast<uint8_t>(it->address), it->value);
      }
    }
  }

  // A state in which a draw writes every pixel it covers: no culling, the depth test on and
  // always passing (a disabled test writes no depth), the depth, colour and alpha updates on, the alpha test passing, the scissor over the EFB. A
  // whole-EFB draw then leaves one value everywhere.
  void OverwritingState() {
    Bp((0x00u << 24) | (fast_.state.bp[0x00] & ~(3u << 14)));
    Bp((0x40u << 24) | 1u | (7u << 1) | (1u << 4));
    Bp((0x41u << 24) | (3u << 3));
    Bp(0xF33F0000);
    fast_.SetScissor(0, 0, 639, 527);
    reference_.SetScissor(0, 0, 639, 527);
    Bp((0x59u << 24) | (171u << 10) | 171u);
  }

  // The scissor over every pixel but the row or column at one edge (each edge in turn),
  // with the offset that puts the EFB under it: a draw over the whole EFB then misses them.
  void ScissorAllButAnEdge() {
    int edges[4] = {0, 0, 639, 527};  // left, top, right, bottom
    const unsigned side = next_edge_++ % 4;
    edges[side] += side < 2 ? 1 : -1;
    fast_.SetScissor(edges[0], edges[1], edges[2], edges[3]);
    reference_.SetScissor(edges[0], edges[1], edges[2], edges[3]);
    Bp((0x59u << 24) | (171u << 10) | 171u);
  }

  // Copies and draws that found the fast EFB holding one value everywhere.
  int uniform_copies() const { return uniform_copies_; }
  int uniform_draws() const { return uniform_draws_; }

  void DrawBoth(uint8_t opcode, uint16_t count, const std::vector<uint8_t>& bytes) {
    fast_.Draw(opcode, count, bytes);
    reference_.Draw(opcode, count, bytes);
    last_opcode_ = opcode;
    last_count_ = count;
    last_bytes_ = bytes;
  }

  // Reports the first pixel that differs (a plain loop: an assertion per pixel is most of
  // the test's time).
  void ExpectSameEfb(int step) {
    for (int y = 0; y < 528; ++y)
      for (int x = 0; x < 640; ++x) {
        const hostgpu::EfbPixel fast = fast_.Pixel(x, y), reference = reference_.Pixel(x, y);
        if (fast == reference) continue;
        FAIL() << "step " << step << " pixel " << x << "," << y << ": colour " << std::hex
               << fast.color << " vs " << reference.color << ", depth " << fast.depth << " vs "
               << reference.depth;
      }
  }

 private:
  static constexpr uint32_t kChans[3] = {0, 1, 7};
  GpuRig fast_, reference_;
  std::mt19937 rng_;
  int uniform_copies_ = 0, uniform_draws_ = 0;
  unsigned next_edge_ = 0;  // the edge ScissorAllButAnEdge moves in next
  uint8_t last_opcode_ = 0;
  uint16_t last_count_ = 0;
  std::vector<uint8_t> last_bytes_;
};

class DifferentialTest : public testing::TestWithParam<uint32_t> {};

TEST_P(DifferentialTest, FastPathMatchesPerPixelReference) {
  Differential d(GetParam());
  for (int step = 0; step < 80; ++step) {
    if (step % 6 == 0) d.RandomConfiguration();
    if (d.Chance(25))
      d.RepeatLastDraw();
    else
      d.RandomDraw();
    if (step % 10 == 9) {
      d.RandomCopy();
      if (HasFatalFailure()) return;
    }
    if (step % 5 == 4) {
      d.ExpectSameEfb(step);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest, testing::Range(1u, 13u));

class WholeEfbDifferentialTest : public testing::TestWithParam<uint32_t> {};

// Mostly draws over the whole EFB, which keep it holding one value, and copies of it: the
// shortcuts for a uniform EFB (one value changed per draw, one block repeated per copy)
// against the same work done pixel by pixel, under random depth, alpha, update, format,
// scissor (often all of the EFB but one edge) and TEV states. (Each whole-EFB draw costs the reference some 70 ms: few seeds.)
TEST_P(WholeEfbDifferentialTest, WholeEfbDrawsAndUniformCopiesMatchPerPixelReference) {
  Differential d(GetParam() + 1000);
  for (int step = 0; step < 30; ++step) {
    if (step % 5 == 0) {
      d.RandomConfiguration();
      if (d.Chance(60)) d.OverwritingState();
      // In the second half (the first finds the EFB uniform often enough), draws that write
      // every pixel they cover, under a scissor that leaves out one edge.
      if (step >= 15) {
        d.OverwritingState();
        d.ScissorAllButAnEdge();
      }
    }
    if (d.Chance(10))
      d.RandomDraw();
    else if (d.Chance(30))
      d.RepeatLastDraw();
    else
      d.WholeEfbDraw();
    if (step % 2 == 1) {
      d.RandomCopy();
      if (HasFatalFailure()) return;
    }
    if (step % 5 == 4) {
      d.ExpectSameEfb(step);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(d.uniform_draws(), 0) << "no draw met a uniform EFB";
  EXPECT_GT(d.uniform_copies(), 0) << "no copy met a uniform EFB";
}

INSTANTIATE_TEST_SUITE_P(Seeds, WholeEfbDifferentialTest, testing::Range(1u, 5u));

// A draw whose vertices carry their position matrix index, repeated byte for byte after that
// matrix moved: the repeat lands where the moved matrix puts it, on the fast path as on the
// per-pixel one (the matrix a vertex names is no part of what a repeat is known by).
TEST(RepeatedDraw, WithAMatrixIndexPerVertexFollowsTheMatrixChangedBetweenRepeats) {
  GpuRig fast(false), reference(true);
  // Object x -1..-0.5, y 1..0.5: pixels 0-159 x 0-131 under the default viewport.
  const float corners[4][2] = {{-1, 1}, {-0.5f, 1}, {-0.5f, 0.5f}, {-1, 0.5f}};
  std::vector<uint8_t> bytes;
  for (const auto& c : corners) {
    bytes.push_back(3);  // position matrix 3: XF words 12-23
    PutF32(bytes, c[0]);
    PutF32(bytes, c[1]);
    PutF32(bytes, 0.5f);
    PutU32(bytes, 0xFF0000FF);
  }
  for (GpuRig* r : {&fast, &reference}) {
    r->Cp(0x50, 0x2201);  // position matrix index, position and colour 0 direct
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (uint16_t i = 0; i < 12; ++i) r->XfFloat(12 + i, identity[i]);
    r->Draw(0x80, 4, bytes);
    r->XfFloat(12 + 3, 1.0f);  // x + 1: pixels 320-479
    r->Draw(0x80, 4, bytes);
  }
  for (GpuRig* r : {&fast, &reference}) {
    const char* name = r == &fast ? "fast path" : "per-pixel path";
    EXPECT_EQ(r->Pixel(400, 60), r->Pixel(80, 60)) << name << ": the repeat is not where its matrix puts it";
    EXPECT_NE(r->Pixel(240, 60), r->Pixel(80, 60)) << name;
  }
  for (int y = 0; y < 528; y += 4)
    for (int x = 0; x < 640; x += 4)
      ASSERT_EQ(fast.Pixel(x, y), reference.Pixel(x, y)) << x << "," << y;
}

}  // namespace

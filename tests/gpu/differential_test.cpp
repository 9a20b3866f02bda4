// Seeded random configurations and primitives drawn through the fast path (spans, uniform
// shading, whole tiles) and the per-pixel reference must leave bit-identical EFBs and copies.
// Some draws reach beyond the depth range or far beyond the screen, with clipping on or off.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "gpu_rig.h"

namespace {

using namespace gputest;

class Differential {
 public:
  explicit Differential(uint32_t seed) : fast_(false), reference_(true), rng_(seed) {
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
    if (Chance(70)) {
      fast_.SetScissor(0, 0, 639, 527);
      reference_.SetScissor(0, 0, 639, 527);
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
    fast_.Draw(opcode, count, bytes);
    reference_.Draw(opcode, count, bytes);
  }

  void RandomCopy() {
    const int left = int(Rand(600)), top = int(Rand(500));
    const int width = 1 + int(Rand(uint32_t(640 - left))),
              height = 1 + int(Rand(uint32_t(528 - top)));
    Bp((0x4Fu << 24) | Rand(1u << 16));
    Bp((0x50u << 24) | Rand(1u << 16));
    Bp((0x51u << 24) | Rand(1u << 24));
    const bool clear = Chance(40);
    fast_.CopyRgba8(left, top, width, height, 0, clear);
    reference_.CopyRgba8(left, top, width, height, 0, clear);
    const size_t bytes = size_t((width + 3) / 4) * size_t((height + 3) / 4) * 64;
    ASSERT_TRUE(
        std::equal(fast_.memory.begin(), fast_.memory.begin() + bytes, reference_.memory.begin()))
        << "copy " << left << "," << top << " " << width << "x" << height;
  }

  void ExpectSameEfb(int step) {
    for (int y = 0; y < 528; ++y)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(fast_.Pixel(x, y), reference_.Pixel(x, y))
            << "step " << step << " pixel " << x << "," << y << ": colour " << std::hex
            << fast_.Pixel(x, y).color << " vs " << reference_.Pixel(x, y).color << ", depth "
            << fast_.Pixel(x, y).depth << " vs " << reference_.Pixel(x, y).depth;
  }

 private:
  static constexpr uint32_t kChans[3] = {0, 1, 7};
  GpuRig fast_, reference_;
  std::mt19937 rng_;
};

class DifferentialTest : public testing::TestWithParam<uint32_t> {};

TEST_P(DifferentialTest, FastPathMatchesPerPixelReference) {
  Differential d(GetParam());
  for (int step = 0; step < 80; ++step) {
    if (step % 6 == 0) d.RandomConfiguration();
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

}  // namespace

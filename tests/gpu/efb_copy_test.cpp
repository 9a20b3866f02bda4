// The EFB copy to an RGBA8 texture: tiled layout, stride, destination, channel expansion,
// the clear after the copy and the copies that are not modelled.
#include "gpu/efb_copy/efb_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "gpu/diagnostics.h"
#include "gpu/efb/efb.h"
#include "gpu/efb/pixel_format.h"
#include "gpu/fault_injection.h"

namespace {

using hostgpu::Efb;
using hostgpu::EfbPixel;

constexpr uint8_t kSentinel = 0xA5;

class EfbCopyTest : public testing::TestWithParam<bool> {
 protected:
  EfbCopyTest() : memory(2u << 20, kSentinel) {
    resolver = [this](uint32_t physical, uint32_t length) -> uint8_t* {
      if (uint64_t{physical} + length > memory.size()) return nullptr;
      return memory.data() + physical;
    };
    // Every pixel different: red x, green y, blue the high bits of both.
    for (int y = 0; y < Efb::kHeight; ++y)
      for (int x = 0; x < Efb::kWidth; ++x) efb.Set(x, y, EfbPixel{PatternColor(x, y), 0x123456});
    state.bp[0x41] = 0x18;  // colour and alpha updates on
    state.bp[0x40] = 0x17;
  }
  static uint32_t PatternColor(int x, int y) {
    return (uint32_t(x & 0xFF) << 16) | (uint32_t(y & 0xFF) << 8) |
           uint32_t((x >> 8) | ((y >> 8) << 4));
  }
  void Copy(int left, int top, int width, int height, uint32_t dest, uint32_t stride_units,
            uint32_t trigger = (12u << 3) | 3u) {
    state.bp[0x49] = (uint32_t(top) << 10) | uint32_t(left);
    state.bp[0x4A] = (uint32_t(height - 1) << 10) | uint32_t(width - 1);
    state.bp[0x4B] = dest >> 5;
    state.bp[0x4D] = stride_units;
    state.bp[0x52] = trigger;
    hostgpu::ExecuteEfbCopy(state, efb, resolver, GetParam());
  }
  void CopyWithWidthStride(int left, int top, int width, int height, uint32_t dest = 0) {
    Copy(left, top, width, height, dest, 2 * uint32_t((width + 3) / 4));
  }

  hostgpu::GpuState state;
  Efb efb;
  std::vector<uint8_t> memory;
  hostgpu::MemoryResolver resolver;
};

TEST_P(EfbCopyTest, TexelByteOffsets) {
  // Texel (s, t) of a copy `width` wide: byte offsets of r, g, b and a.
  struct Offsets {
    int s, t, width, height;
    uint32_t r, g, b, a;
  };
  const Offsets cases[] = {
      {0, 0, 100, 100, 1, 32, 33, 0},
      {0, 0, 4, 4, 1, 32, 33, 0},
      {3, 0, 100, 100, 7, 38, 39, 6},
      {0, 1, 100, 100, 9, 40, 41, 8},
      {4, 0, 100, 100, 65, 96, 97, 64},
      {5, 5, 100, 100, 1675, 1706, 1707, 1674},
      {5, 5, 97, 100, 1675, 1706, 1707, 1674},  // widths 97-100 have the same tiles per row
      {125, 25, 200, 50, 21195, 21226, 21227, 21194},
      {639, 527, 640, 528, 1351647, 1351678, 1351679, 1351646},
  };
  for (const Offsets& c : cases) {
    SCOPED_TRACE(testing::Message() << "texel " << c.s << "," << c.t << " width " << c.width);
    CopyWithWidthStride(0, 0, c.width, c.height);
    const uint32_t color = PatternColor(c.s, c.t);
    EXPECT_EQ(memory[c.r], uint8_t(color >> 16));
    EXPECT_EQ(memory[c.g], uint8_t(color >> 8));
    EXPECT_EQ(memory[c.b], uint8_t(color));
    EXPECT_EQ(memory[c.a], 255);  // RGB8_Z24 has no alpha
  }
  // The whole-EFB copy ends at the buffer's last byte.
  EXPECT_EQ(memory[1351680], kSentinel);
}

TEST_P(EfbCopyTest, SourceOffsetDestinationAndStride) {
  // 8 x 8 from (100, 40) to 0x1000 with rows of tiles 320 bytes apart.
  Copy(100, 40, 8, 8, 0x1000, 10);
  EXPECT_EQ(memory[0x0FFF], kSentinel);
  for (int t = 0; t < 8; ++t) {
    for (int s = 0; s < 8; ++s) {
      const uint32_t offset = 0x1000 + (t / 4) * 320 + (s / 4) * 64 + ((t % 4) * 4 + s % 4) * 2;
      ASSERT_EQ(memory[offset + 1], uint8_t(PatternColor(100 + s, 40 + t) >> 16));
      ASSERT_EQ(memory[offset + 32], uint8_t(PatternColor(100 + s, 40 + t) >> 8));
    }
  }
  // Between the first row of two tiles and the next row nothing is written.
  for (uint32_t i = 0x1000 + 128; i < 0x1000 + 320; ++i) ASSERT_EQ(memory[i], kSentinel);
  EXPECT_EQ(memory[0x1000 + 320 + 128], kSentinel);
}

TEST_P(EfbCopyTest, PartialTilesReadThePixelsBeyondTheRectangle) {
  CopyWithWidthStride(10, 20, 5, 3);  // two tiles wide, one high
  // Texel (5, 3) lies outside the rectangle but inside the second tile.
  const uint32_t offset = 64 + (3 * 4 + 1) * 2;
  EXPECT_EQ(memory[offset + 1], uint8_t(PatternColor(15, 23) >> 16));
  EXPECT_EQ(memory[128], kSentinel);
}

TEST_P(EfbCopyTest, ChannelExpansionByFormat) {
  struct Expand {
    unsigned format;
    uint32_t raw;
    uint8_t r, g, b, a;
  };
  const Expand cases[] = {
      {0, 0x123456, 0x12, 0x34, 0x56, 255},
      // RGBA6: 6-bit 0x3F, 0x20, 0x01, 0x2A -> top bits repeated below.
      {1, (0x3Fu << 18) | (0x20u << 12) | (0x01u << 6) | 0x2Au, 0xFF, 0x82, 0x04, 0xAA},
      // RGB565: 5-bit 0x10 -> 0x84, 6-bit 0x21 -> 0x86, 5-bit 0x1F -> 0xFF; no alpha.
      {2, (0x10u << 11) | (0x21u << 5) | 0x1Fu, 0x84, 0x86, 0xFF, 255},
  };
  for (const Expand& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) efb.Set(x, y, EfbPixel{c.raw, 0});
    state.bp[0x43] = c.format;
    CopyWithWidthStride(0, 0, 4, 4);
    EXPECT_EQ(memory[1], c.r);
    EXPECT_EQ(memory[32], c.g);
    EXPECT_EQ(memory[33], c.b);
    EXPECT_EQ(memory[0], c.a);
  }
  // The injected fault drops the repeated top bits of 6-bit channels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) efb.Set(x, y, EfbPixel{cases[1].raw, 0});
  hostgpu::SetInjectedFaults(static_cast<uint32_t>(hostgpu::Fault::kSixBitExpandWithoutTopBits));
  state.bp[0x43] = 1;
  CopyWithWidthStride(0, 0, 4, 4);
  hostgpu::SetInjectedFaults(0);
  EXPECT_EQ(memory[1], 0xFC);   // 0x3F << 2 instead of 0xFF
  EXPECT_EQ(memory[32], 0x80);  // 0x20 << 2 instead of 0x82
}

TEST_P(EfbCopyTest, ClearAfterCopy) {
  state.bp[0x4F] = 0xFF00 | 0x12;  // alpha 0xFF, red 0x12
  state.bp[0x50] = 0x2700 | 0x34;  // green 0x27, blue 0x34
  state.bp[0x51] = 0xABCDEF;
  Copy(8, 8, 40, 24, 0, 20, (12u << 3) | 3u | (1u << 11));
  EXPECT_EQ(memory[1], uint8_t(PatternColor(8, 8) >> 16))
      << "the copy sees the EFB before the clear";
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 56; ++x) {
      const bool inside = x >= 8 && x < 48 && y >= 8 && y < 32;
      const EfbPixel p = efb.Get(x, y);
      ASSERT_EQ(p.color, inside ? 0x122734u : PatternColor(x, y)) << x << "," << y;
      ASSERT_EQ(p.depth, inside ? 0xABCDEFu : 0x123456u) << x << "," << y;
    }
  }
  // Through RGBA6_Z24 with the colour writes off: only alpha and depth change.
  state.bp[0x43] = 1;
  state.bp[0x41] = 0x10;
  state.bp[0x51] = 0x000001;
  Copy(0, 0, 16, 16, 0, 8, (12u << 3) | 3u | (1u << 11));
  const EfbPixel p = efb.Get(3, 3);
  EXPECT_EQ(p.color, (PatternColor(3, 3) & ~0x3Fu) | (0xFFu >> 2));
  EXPECT_EQ(p.depth, 1u);
}

TEST_P(EfbCopyTest, CopiesNotModelledWriteNothing) {
  struct Unmodelled {
    const char* what;
    uint32_t trigger;
    hostgpu::Unsupported report;
  };
  const Unmodelled cases[] = {
      {"RGB565 copy (format 4, stored 8)", (8u << 3) | 3u, hostgpu::Unsupported::kCopyFormat},
      {"half scale", (12u << 3) | 3u | (1u << 9), hostgpu::Unsupported::kCopyHalfScale},
      {"intensity", (12u << 3) | 3u | (1u << 15), hostgpu::Unsupported::kCopyIntensity},
      {"to the external frame buffer", (12u << 3) | 3u | (1u << 14),
       hostgpu::Unsupported::kCopyToXfb},
      {"interlaced", (12u << 3) | 3u | (2u << 12), hostgpu::Unsupported::kCopyFrameToField},
  };
  for (const Unmodelled& c : cases) {
    SCOPED_TRACE(c.what);
    Copy(0, 0, 16, 16, 0, 8, c.trigger);
    for (int i = 0; i < 16 * 16 * 4; ++i) ASSERT_EQ(memory[i], kSentinel);
    EXPECT_TRUE(hostgpu::WasReported(c.report));
  }
  // A destination outside main memory: nothing written, reported, no crash.
  Copy(0, 0, 640, 528, (2u << 20) - 64, 320);
  EXPECT_TRUE(hostgpu::WasReported(hostgpu::Unsupported::kCopyDestinationUnresolved));
  EXPECT_EQ(memory[(2u << 20) - 1], kSentinel);
}

TEST_P(EfbCopyTest, UniformTilesCopyLikeTheirPixels) {
  for (int ty = 0; ty < 3; ++ty)
    for (int tx = 0; tx < 3; ++tx)
      efb.FillTile(tx, ty, EfbPixel{0x010203u * uint32_t(tx + 3 * ty + 1), 0});
  // A copy starting off the tile grid, so some 4x4 blocks straddle two tiles.
  CopyWithWidthStride(6, 2, 40, 40);
  for (int t = 0; t < 40; ++t) {
    for (int s = 0; s < 40; ++s) {
      const uint32_t offset = (t / 4) * 640 + (s / 4) * 64 + ((t % 4) * 4 + s % 4) * 2;
      const int x = 6 + s, y = 2 + t;
      const uint32_t color =
          x < 48 && y < 48 ? 0x010203u * uint32_t(x / 16 + 3 * (y / 16) + 1) : PatternColor(x, y);
      ASSERT_EQ(memory[offset + 33], uint8_t(color)) << s << "," << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EfbCopyTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tiled" : "PerPixel";
                         });

}  // namespace

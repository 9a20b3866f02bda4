// The EFB holding one value everywhere, and the copy that repeats one texture block: the
// representation's transitions, and WriteRepeatedBlock's layout against hand-placed bytes.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "gpu/efb/efb.h"
#include "gpu/efb_copy/block_copy.h"

namespace {

using hostgpu::Efb;
using hostgpu::EfbPixel;

TEST(UniformEfb, ANewEfbIsOneValueAndAnUpdateOfAllRunsOnce) {
  Efb efb;
  ASSERT_TRUE(efb.IsUniform());
  EXPECT_EQ(efb.UniformValue(), (EfbPixel{0, 0xFFFFFF}));
  int calls = 0;
  efb.UpdateAll([&](EfbPixel p) {
    ++calls;
    return EfbPixel{p.color + 5, 7};
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(efb.IsUniform());
  EXPECT_EQ(efb.Get(0, 0), (EfbPixel{5, 7}));
  EXPECT_EQ(efb.Get(639, 527), (EfbPixel{5, 7}));
  EXPECT_TRUE(efb.IsTileUniform(39, 32));
  EXPECT_EQ(efb.TileValue(39, 32), (EfbPixel{5, 7}));
}

TEST(UniformEfb, OnePixelWrittenOnItsOwnSplitsItAndKeepsEveryOtherPixel) {
  Efb efb;
  efb.Fill(EfbPixel{3, 4});
  efb.Set(100, 200, EfbPixel{3, 4});  // the same value changes nothing
  EXPECT_TRUE(efb.IsUniform());
  efb.Set(100, 200, EfbPixel{9, 9});
  EXPECT_FALSE(efb.IsUniform());
  EXPECT_EQ(efb.Get(100, 200), (EfbPixel{9, 9}));
  EXPECT_EQ(efb.Get(101, 200), (EfbPixel{3, 4}));
  EXPECT_EQ(efb.Get(0, 0), (EfbPixel{3, 4}));
  EXPECT_FALSE(efb.IsTileUniform(100 / 16, 200 / 16));
  EXPECT_TRUE(efb.IsTileUniform(0, 0));
  EXPECT_EQ(efb.TileValue(0, 0), (EfbPixel{3, 4}));
}

TEST(UniformEfb, TileLevelChangesSplitItToo) {
  Efb a, b;
  a.FillTile(4, 4, EfbPixel{1, 1});
  EXPECT_FALSE(a.IsUniform());
  EXPECT_EQ(a.Get(64, 64), (EfbPixel{1, 1}));
  EXPECT_EQ(a.Get(63, 64), (EfbPixel{0, 0xFFFFFF}));
  b.UpdateTile(2, 3, [](EfbPixel p) { return EfbPixel{p.color, 5}; });
  EXPECT_FALSE(b.IsUniform());
  EXPECT_EQ(b.Get(32, 48), (EfbPixel{0, 5}));
  EXPECT_EQ(b.Get(48, 48), (EfbPixel{0, 0xFFFFFF}));
}

TEST(UniformEfb, AnUpdateOfAllThatMakesEveryPixelEqualMakesItOneValueAgain) {
  Efb efb;
  efb.Set(5, 5, EfbPixel{1, 2});
  efb.FillTile(10, 10, EfbPixel{3, 4});
  // Keeps the depth, which differs nowhere now, and the colour, which still differs.
  efb.UpdateAll([](EfbPixel p) { return EfbPixel{p.color, 8}; });
  EXPECT_FALSE(efb.IsUniform());
  EXPECT_EQ(efb.Get(5, 5), (EfbPixel{1, 8}));
  efb.UpdateAll([](EfbPixel p) { return EfbPixel{6, p.depth}; });
  EXPECT_TRUE(efb.IsUniform());
  EXPECT_EQ(efb.UniformValue(), (EfbPixel{6, 8}));
}

struct BlockLayout {
  uint32_t tiles_x, tiles_y, row_stride;
};

class RepeatedBlock : public testing::TestWithParam<BlockLayout> {};

// Every block of every row holds the pattern; the bytes between rows and after the last
// block keep their sentinel. Strides are whole 32-byte units, as BP 0x4D gives them.
TEST_P(RepeatedBlock, FillsEachRowOfBlocksAndNothingElse) {
  const BlockLayout l = GetParam();
  uint8_t block[64];
  std::iota(block, block + 64, uint8_t{0x40});
  const size_t end = size_t{l.tiles_y - 1} * l.row_stride + size_t{l.tiles_x} * 64;
  std::vector<uint8_t> memory(end + 256, 0xEE);
  hostgpu::WriteRepeatedBlock(memory.data() + 32, l.tiles_x, l.tiles_y, l.row_stride, block);
  for (size_t i = 0; i < memory.size(); ++i) {
    const long at = static_cast<long>(i) - 32;
    bool inside = false;
    size_t in_row = 0;
    if (at >= 0) {
      const size_t row = size_t(at) / l.row_stride;
      in_row = size_t(at) % l.row_stride;
      inside = row < l.tiles_y && in_row < size_t{l.tiles_x} * 64;
    }
    const uint8_t want = inside ? block[in_row % 64] : 0xEE;
    ASSERT_EQ(memory[i], want) << "byte " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RepeatedBlock,
    testing::Values(BlockLayout{1, 1, 64}, BlockLayout{25, 25, 1600}, BlockLayout{160, 3, 10240},
                    BlockLayout{3, 70, 192}, BlockLayout{2, 5, 224}, BlockLayout{25, 25, 1664}));

}  // namespace

// The EFB holding one value everywhere: the representation's transitions.
#include <gtest/gtest.h>

#include "gpu/efb/efb.h"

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

}  // namespace

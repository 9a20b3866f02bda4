// The EFB's tiles and the fault switch.
#include <gtest/gtest.h>

#include "gpu/efb/efb.h"
#include "gpu/fault_injection.h"

namespace {

using hostgpu::Efb;
using hostgpu::EfbPixel;

// Pixel (x, y) lies in tile (x / 16, y / 16), so tile (2, 1) spans x 32 to 47 and y 16 to 31; x =
// 48 is already the next tile and keeps the start value.
TEST(Efb, TilesStayUniformUntilAPixelDiffers) {
  Efb efb;
  EXPECT_EQ(efb.Get(639, 527), (EfbPixel{0, 0xFFFFFF}));
  efb.FillTile(2, 1, EfbPixel{7, 8});
  EXPECT_EQ(efb.Get(32, 16), (EfbPixel{7, 8}));
  EXPECT_EQ(efb.Get(47, 31), (EfbPixel{7, 8}));
  EXPECT_EQ(efb.Get(48, 31), (EfbPixel{0, 0xFFFFFF}));
  efb.Set(40, 20, EfbPixel{7, 8});  // the same value: still uniform
  EXPECT_TRUE(efb.IsTileUniform(2, 1));
  efb.Set(40, 20, EfbPixel{9, 9});
  EXPECT_FALSE(efb.IsTileUniform(2, 1));
  EXPECT_EQ(efb.Get(40, 20), (EfbPixel{9, 9}));
  EXPECT_EQ(efb.Get(41, 20), (EfbPixel{7, 8}));
  // An update that makes every pixel equal makes the tile uniform again.
  efb.UpdateTile(2, 1, [](EfbPixel p) { return EfbPixel{p.color | 1, 0}; });
  // The lone pixel's colour 9 | 1 stays 9 and the others' 7 | 1 stays 7, so the colours still
  // differ although the depths now agree.
  EXPECT_FALSE(efb.IsTileUniform(2, 1));
  efb.UpdateTile(2, 1, [](EfbPixel) { return EfbPixel{5, 5}; });
  EXPECT_TRUE(efb.IsTileUniform(2, 1));
  EXPECT_EQ(efb.Get(40, 20), (EfbPixel{5, 5}));
}

TEST(FaultInjection, ParsedFromAList) {
  EXPECT_EQ(hostgpu::InjectedFaults(), 0u);
  EXPECT_EQ(hostgpu::ParseFaultList(""), 0u);
  EXPECT_EQ(hostgpu::ParseFaultList("c_not_widened"), uint32_t(hostgpu::Fault::kCNotWidened));
  const auto all = hostgpu::ParseFaultList(
      "subtract_rounds_like_add, c_not_widened,konst_three_eighths_off_by_one,"
      "alpha_compare_reads_alpha_inputs,six_bit_expand_without_top_bits");
  ASSERT_TRUE(all.has_value());
  // Five names set the five low bits. The blank after the first comma in the list does not spoil
  // the name behind it.
  EXPECT_EQ(*all, 0x1Fu);
  EXPECT_EQ(hostgpu::ParseFaultList(hostgpu::FaultListText(*all)), all);
  // One unknown name voids the whole list, including the valid name before it.
  EXPECT_FALSE(hostgpu::ParseFaultList("c_not_widened,bogus").has_value());
  hostgpu::SetInjectedFaults(uint32_t(hostgpu::Fault::kCNotWidened));
  EXPECT_TRUE(hostgpu::FaultInjected(hostgpu::Fault::kCNotWidened));
  EXPECT_FALSE(hostgpu::FaultInjected(hostgpu::Fault::kSubtractRoundsLikeAdd));
  // The switch outlives the test, so it is put back to the zero checked at the start.
  hostgpu::SetInjectedFaults(0);
}

}  // namespace

// Register words built field by field, as the program builds them, in a file compiled with
// -Os: there, type-based alias analysis once took the views of one word to be apart and
// dropped the earlier fields' bits (the copy trigger came out 0x03 instead of 0x63).
// Expected words are worked out by hand from the fields' bit positions.
#include <gtest/gtest.h>

#include <cstdint>

#include "gxtest/BPMemory.h"

namespace
{

// The EFB copy trigger, exactly as the command layer fills it.
__attribute__((noinline)) std::uint32_t CopyTrigger(int dest_format, bool clear, bool half)
{
  UPE_Copy copy;
  copy.Hex = 0;
  copy.clamp_top = true;
  copy.clamp_bottom = true;
  copy.unknown_bit = 0;
  copy.target_pixel_format = ((dest_format & 7) << 1) | (dest_format >> 3);
  copy.gamma = GammaCorrection::Gamma1_0;
  copy.half_scale = half;
  copy.scale_invert = false;
  copy.clear = clear;
  copy.frame_to_field = FrameToField::Progressive;
  copy.copy_to_xfb = false;
  copy.intensity_fmt = false;
  copy.auto_conv = false;
  return copy.Hex;
}

__attribute__((noinline)) std::uint32_t Mode(unsigned stages, unsigned colour_channels)
{
  GenMode mode;
  mode.hex = 0;
  mode.numtexgens = 0;
  mode.numcolchans = colour_channels;
  mode.numtevstages = stages - 1;
  mode.cullmode = CullMode::None;
  return mode.hex;
}

// A field written over a word that came in whole keeps the word's other bits.
__attribute__((noinline)) std::uint32_t WithStages(std::uint32_t word, unsigned stages)
{
  GenMode mode;
  mode.hex = word;
  mode.numtevstages = stages - 1;
  return mode.hex;
}

TEST(OptimisedWordBuilding, CopyTriggerKeepsEveryField)
{
  // clamps 0x3, RGBA8 (6) rotated to 12 at bits 3-6 = 0x60, clear at bit 11, half at bit 9
  EXPECT_EQ(CopyTrigger(6, false, false), 0x63u);
  EXPECT_EQ(CopyTrigger(6, true, false), 0x863u);
  EXPECT_EQ(CopyTrigger(6, false, true), 0x263u);
  // format 9 (rotated: (1 << 1) | 1 = 3) at bits 3-6 = 0x18
  EXPECT_EQ(CopyTrigger(9, false, false), 0x1Bu);
}

TEST(OptimisedWordBuilding, GenModeKeepsEveryField)
{
  // one colour channel at bits 4-6, stages minus one at bits 10-13
  EXPECT_EQ(Mode(1, 1), 0x10u);
  EXPECT_EQ(Mode(4, 1), 0xC10u);
  EXPECT_EQ(WithStages(0xFFFF0000u, 3), 0xFFFF0800u);
  EXPECT_EQ(WithStages(0x00003C10u, 2), 0x00000410u);
}

}  // namespace

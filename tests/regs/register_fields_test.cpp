// Register layouts: every field of every register sits at its bits, and writing it changes
// those bits and nothing else. BP fields never reach the address in bits 24-31.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "gxtest/BPMemory.h"
#include "gxtest/CPMemory.h"
#include "gxtest/XFMemory.h"

namespace
{
// Chooses the integer that holds a register's raw bits: 64 bits for an 8-byte register such as
// TVtxDesc, 32 bits for the others. Registers must be exactly 4 or 8 bytes, because Raw and
// FromRaw copy between the two types byte for byte.
template <typename Reg>
using RawWord = std::conditional_t<sizeof(Reg) == 8, std::uint64_t, std::uint32_t>;

// Reads the bits with memcpy, so the result doesn't depend on which view of the register was
// written last.
template <typename Reg>
RawWord<Reg> Raw(const Reg& reg)
{
  RawWord<Reg> word;
  std::memcpy(&word, &reg, sizeof word);
  return word;
}

// The inverse of Raw. It lets CheckField start a register from any bit pattern without knowing
// whether its whole-word member is called hex or Hex.
template <typename Reg>
Reg FromRaw(RawWord<Reg> word)
{
  Reg reg;
  std::memcpy(&reg, &word, sizeof reg);
  return reg;
}

// The field value whose bits are all ones: -1 for a signed field, true for a bool.
template <typename Field>
auto AllOnes()
{
  using T = decltype(std::declval<Field>().Value());
  // Shifting a 64-bit one by 64 is undefined, so the full width is handled apart. For an 11-bit
  // field the other branch gives (1 << 11) - 1 = 0x7FF.
  const std::uint64_t ones = Field::NumBits() == 64 ? ~0ull : (1ull << Field::NumBits()) - 1;
  // The signed branch is needed because an 11-bit signed field holding 0x7FF reads back as -1, not
  // 2047. Enums count as unsigned here and take the final cast.
  if constexpr (std::is_same_v<T, bool>)
    return true;
  else if constexpr (std::is_signed_v<T>)
    return T{-1};
  else
    return static_cast<T>(ones);
}

// Tells CheckField whether the top byte is off limits to the field.
enum class Kind
{
  BP,     // carries its address in bits 24-31
  Plain,  // CP and XF words, the texture unit address
};

// Checks one field against a position and width given by the test, then writes it over several
// backgrounds and compares the whole word each time. Reg and Field are deduced from the member
// pointer, so a caller names only the member.
template <typename Reg, typename Field>
void CheckField(Field Reg::*field, const char* name, std::size_t start, std::size_t bits, Kind kind)
{
  // Every field fails on the same lines below, so the trace is what tells which field a failure
  // belongs to.
  SCOPED_TRACE(name);
  EXPECT_EQ(Field::StartBit(), start);
  EXPECT_EQ(Field::NumBits(), bits);

  using Word = RawWord<Reg>;
  // Apart from the 64-bit case, bits must be smaller than the width of Word, or the shift is
  // undefined. The 32-bit fields tested, Hex0 and Hex1, sit in a 64-bit word.
  const Word ones = bits == 64 ? ~Word{0} : static_cast<Word>((Word{1} << bits) - 1);
  // For numtevstages, start 10 and 4 bits give ones = 0xF and mask = 0x3C00.
  const Word mask = static_cast<Word>(ones << start);
  if (kind == Kind::BP)
  {
    EXPECT_EQ(mask & 0xFF000000u, 0u) << "a BP field must not reach the address";
  }

  // Zero exposes stray bits being set and all ones exposes stray bits being cleared. The last two
  // patterns are complements, so each bit is tried both ways among mixed neighbours. For a 32-bit
  // word the casts keep the low half.
  for (const Word background :
       {Word{0}, static_cast<Word>(~Word{0}), static_cast<Word>(0xA5A5A5A5A5A5A5A5u),
        static_cast<Word>(0x5A5A5A5A5A5A5A5Au)})
  {
    Reg reg = FromRaw<Reg>(background);
    reg.*field = AllOnes<Field>();
    EXPECT_EQ(Raw(reg), background | mask) << std::hex << "on " << background;
    // Reading back through the field also covers sign extension and the conversion to bool or
    // enum, which the raw comparison can't see.
    EXPECT_EQ((reg.*field).Value(), AllOnes<Field>());

    // The field holds all ones at this point, so a write that only ORs bits in would pass the
    // check above and fail here.
    reg.*field = {};
    EXPECT_EQ(Raw(reg), background & static_cast<Word>(~mask)) << std::hex << "on " << background;
  }
}

// The name is made from the macro's arguments as written, so a register passed through an alias
// shows up as CC::d in a failure.
#define BP_FIELD(reg, field, start, bits) \
  CheckField(&reg::field, #reg "::" #field, start, bits, Kind::BP)
#define FIELD(reg, field, start, bits) \
  CheckField(&reg::field, #reg "::" #field, start, bits, Kind::Plain)

// These fields fill bits 0-19 with no gap, so a wrong width in one would run into its neighbour.
TEST(RegisterFields, GenMode)
{
  BP_FIELD(GenMode, numtexgens, 0, 4);
  BP_FIELD(GenMode, numcolchans, 4, 3);
  BP_FIELD(GenMode, unused, 7, 1);
  BP_FIELD(GenMode, flat_shading, 8, 1);
  BP_FIELD(GenMode, multisampling, 9, 1);
  BP_FIELD(GenMode, numtevstages, 10, 4);
  BP_FIELD(GenMode, cullmode, 14, 2);
  BP_FIELD(GenMode, numindstages, 16, 3);
  BP_FIELD(GenMode, zfreeze, 19, 1);
}

// The second stage repeats the first one's layout 12 bits higher: texmap0 at 0, texmap1 at 12.
// Bits 10 and 11 belong to neither.
TEST(RegisterFields, TwoTevStageOrders)
{
  BP_FIELD(TwoTevStageOrders, texmap0, 0, 3);
  BP_FIELD(TwoTevStageOrders, texcoord0, 3, 3);
  BP_FIELD(TwoTevStageOrders, enable0, 6, 1);
  BP_FIELD(TwoTevStageOrders, colorchan0, 7, 3);
  BP_FIELD(TwoTevStageOrders, texmap1, 12, 3);
  BP_FIELD(TwoTevStageOrders, texcoord1, 15, 3);
  BP_FIELD(TwoTevStageOrders, enable1, 18, 1);
  BP_FIELD(TwoTevStageOrders, colorchan1, 19, 3);
}

TEST(RegisterFields, PixelEngine)
{
  BP_FIELD(ZMode, testenable, 0, 1);
  BP_FIELD(ZMode, func, 1, 3);
  BP_FIELD(ZMode, updateenable, 4, 1);

  BP_FIELD(BlendMode, blendenable, 0, 1);
  BP_FIELD(BlendMode, logicopenable, 1, 1);
  BP_FIELD(BlendMode, dither, 2, 1);
  BP_FIELD(BlendMode, colorupdate, 3, 1);
  BP_FIELD(BlendMode, alphaupdate, 4, 1);
  BP_FIELD(BlendMode, dstfactor, 5, 3);
  BP_FIELD(BlendMode, srcfactor, 8, 3);
  BP_FIELD(BlendMode, subtract, 11, 1);
  BP_FIELD(BlendMode, logicmode, 12, 4);

  BP_FIELD(PEControl, pixel_format, 0, 3);
  BP_FIELD(PEControl, zformat, 3, 3);
  BP_FIELD(PEControl, early_ztest, 6, 1);
}

// The copy fields run without a gap from bit 0 to bit 16.
TEST(RegisterFields, EfbCopy)
{
  BP_FIELD(X10Y10, x, 0, 10);
  BP_FIELD(X10Y10, y, 10, 10);

  BP_FIELD(UPE_Copy, clamp_top, 0, 1);
  BP_FIELD(UPE_Copy, clamp_bottom, 1, 1);
  BP_FIELD(UPE_Copy, unknown_bit, 2, 1);
  BP_FIELD(UPE_Copy, target_pixel_format, 3, 4);
  BP_FIELD(UPE_Copy, gamma, 7, 2);
  BP_FIELD(UPE_Copy, half_scale, 9, 1);
  BP_FIELD(UPE_Copy, scale_invert, 10, 1);
  BP_FIELD(UPE_Copy, clear, 11, 1);
  BP_FIELD(UPE_Copy, frame_to_field, 12, 2);
  BP_FIELD(UPE_Copy, copy_to_xfb, 14, 1);
  BP_FIELD(UPE_Copy, intensity_fmt, 15, 1);
  BP_FIELD(UPE_Copy, auto_conv, 16, 1);
}

TEST(RegisterFields, TevCombiners)
{
  using CC = TevStageCombiner::ColorCombiner;
  BP_FIELD(CC, d, 0, 4);
  BP_FIELD(CC, c, 4, 4);
  BP_FIELD(CC, b, 8, 4);
  BP_FIELD(CC, a, 12, 4);
  BP_FIELD(CC, bias, 16, 2);
  BP_FIELD(CC, op, 18, 1);
  // Shares bit 18 with op, so writing either one changes the other. The same holds for scale and
  // compare_mode at bits 20-21.
  BP_FIELD(CC, comparison, 18, 1);
  BP_FIELD(CC, clamp, 19, 1);
  BP_FIELD(CC, scale, 20, 2);
  BP_FIELD(CC, compare_mode, 20, 2);
  BP_FIELD(CC, dest, 22, 2);

  using AC = TevStageCombiner::AlphaCombiner;
  // The two swap selectors take the lowest four bits, and the alpha arguments are 3 bits wide
  // instead of 4. From bias at bit 16 upwards the layout equals the colour combiner's.
  BP_FIELD(AC, rswap, 0, 2);
  BP_FIELD(AC, tswap, 2, 2);
  BP_FIELD(AC, d, 4, 3);
  BP_FIELD(AC, c, 7, 3);
  BP_FIELD(AC, b, 10, 3);
  BP_FIELD(AC, a, 13, 3);
  BP_FIELD(AC, bias, 16, 2);
  BP_FIELD(AC, op, 18, 1);
  BP_FIELD(AC, comparison, 18, 1);
  BP_FIELD(AC, clamp, 19, 1);
  BP_FIELD(AC, scale, 20, 2);
  BP_FIELD(AC, compare_mode, 20, 2);
  BP_FIELD(AC, dest, 22, 2);
}

// Bit 11 lies between the two 11-bit components and belongs to no field. TevKSel, by contrast,
// uses all 24 bits below the address.
TEST(RegisterFields, TevColourRegistersAndKonstSelection)
{
  BP_FIELD(TevReg::RA, red, 0, 11);
  BP_FIELD(TevReg::RA, alpha, 12, 11);
  BP_FIELD(TevReg::RA, type, 23, 1);
  BP_FIELD(TevReg::BG, blue, 0, 11);
  BP_FIELD(TevReg::BG, green, 12, 11);
  BP_FIELD(TevReg::BG, type, 23, 1);

  BP_FIELD(TevKSel, swap1, 0, 2);
  BP_FIELD(TevKSel, swap2, 2, 2);
  BP_FIELD(TevKSel, kcsel0, 4, 5);
  BP_FIELD(TevKSel, kasel0, 9, 5);
  BP_FIELD(TevKSel, kcsel1, 14, 5);
  BP_FIELD(TevKSel, kasel1, 19, 5);
}

// The unit number is split around the register number: two low bits at 0-1 and the high bit at 5.
// FullAddress overlays all three parts.
TEST(RegisterFields, TexUnitAddress)
{
  FIELD(TexUnitAddress, UnitIdLow, 0, 2);
  FIELD(TexUnitAddress, Reg, 2, 3);
  FIELD(TexUnitAddress, UnitIdHigh, 5, 1);
  FIELD(TexUnitAddress, FullAddress, 0, 6);
}

TEST(RegisterFields, VertexDescriptor)
{
  FIELD(TVtxDesc, PosMatIdx, 0, 1);
  FIELD(TVtxDesc, Tex0MatIdx, 1, 1);
  FIELD(TVtxDesc, Tex1MatIdx, 2, 1);
  FIELD(TVtxDesc, Tex2MatIdx, 3, 1);
  FIELD(TVtxDesc, Tex3MatIdx, 4, 1);
  FIELD(TVtxDesc, Tex4MatIdx, 5, 1);
  FIELD(TVtxDesc, Tex5MatIdx, 6, 1);
  FIELD(TVtxDesc, Tex6MatIdx, 7, 1);
  FIELD(TVtxDesc, Tex7MatIdx, 8, 1);
  FIELD(TVtxDesc, Position, 9, 2);
  FIELD(TVtxDesc, Normal, 11, 2);
  FIELD(TVtxDesc, Color0, 13, 2);
  FIELD(TVtxDesc, Color1, 15, 2);
  FIELD(TVtxDesc, Tex0Coord, 17, 2);
  FIELD(TVtxDesc, Tex1Coord, 19, 2);
  FIELD(TVtxDesc, Tex2Coord, 21, 2);
  FIELD(TVtxDesc, Tex3Coord, 23, 2);
  FIELD(TVtxDesc, Tex4Coord, 25, 2);
  FIELD(TVtxDesc, Tex5Coord, 27, 2);
  FIELD(TVtxDesc, Tex6Coord, 29, 2);
  // Straddles the two halves of the 64-bit word: its low bit is bit 31, in Hex0, and its high bit
  // is bit 32, in Hex1.
  FIELD(TVtxDesc, Tex7Coord, 31, 2);
  FIELD(TVtxDesc, Hex0, 0, 32);
  FIELD(TVtxDesc, Hex1, 32, 32);
}

TEST(RegisterFields, VertexAttributeFormats)
{
  FIELD(UVAT_group0, PosElements, 0, 1);
  FIELD(UVAT_group0, PosFormat, 1, 3);
  FIELD(UVAT_group0, PosFrac, 4, 5);
  FIELD(UVAT_group0, NormalElements, 9, 1);
  FIELD(UVAT_group0, NormalFormat, 10, 3);
  FIELD(UVAT_group0, Color0Elements, 13, 1);
  FIELD(UVAT_group0, Color0Comp, 14, 3);
  FIELD(UVAT_group0, Color1Elements, 17, 1);
  FIELD(UVAT_group0, Color1Comp, 18, 3);
  FIELD(UVAT_group0, Tex0CoordElements, 21, 1);
  FIELD(UVAT_group0, Tex0CoordFormat, 22, 3);
  FIELD(UVAT_group0, Tex0Frac, 25, 5);
  FIELD(UVAT_group0, ByteDequant, 30, 1);
  FIELD(UVAT_group0, NormalIndex3, 31, 1);

  FIELD(UVAT_group1, Tex1CoordElements, 0, 1);
  FIELD(UVAT_group1, Tex1CoordFormat, 1, 3);
  FIELD(UVAT_group1, Tex1Frac, 4, 5);
  FIELD(UVAT_group1, Tex2CoordElements, 9, 1);
  FIELD(UVAT_group1, Tex2CoordFormat, 10, 3);
  FIELD(UVAT_group1, Tex2Frac, 13, 5);
  FIELD(UVAT_group1, Tex3CoordElements, 18, 1);
  FIELD(UVAT_group1, Tex3CoordFormat, 19, 3);
  FIELD(UVAT_group1, Tex3Frac, 22, 5);
  FIELD(UVAT_group1, Tex4CoordElements, 27, 1);
  FIELD(UVAT_group1, Tex4CoordFormat, 28, 3);

  // The fourth texture coordinate is split between words: its elements and format end group 1, and
  // its fraction opens group 2.
  FIELD(UVAT_group2, Tex4Frac, 0, 5);
  FIELD(UVAT_group2, Tex5CoordElements, 5, 1);
  FIELD(UVAT_group2, Tex5CoordFormat, 6, 3);
  FIELD(UVAT_group2, Tex5Frac, 9, 5);
  FIELD(UVAT_group2, Tex6CoordElements, 14, 1);
  FIELD(UVAT_group2, Tex6CoordFormat, 15, 3);
  FIELD(UVAT_group2, Tex6Frac, 18, 5);
  FIELD(UVAT_group2, Tex7CoordElements, 23, 1);
  FIELD(UVAT_group2, Tex7CoordFormat, 24, 3);
  FIELD(UVAT_group2, Tex7Frac, 27, 5);
}

// The light mask is in two pieces, bits 2-5 and bits 11-14, with the ambient, diffuse and
// attenuation fields between them.
TEST(RegisterFields, LitChannel)
{
  FIELD(LitChannel, matsource, 0, 1);
  FIELD(LitChannel, enablelighting, 1, 1);
  FIELD(LitChannel, lightMask0_3, 2, 4);
  FIELD(LitChannel, ambsource, 6, 1);
  FIELD(LitChannel, diffusefunc, 7, 2);
  FIELD(LitChannel, attnfunc, 9, 2);
  FIELD(LitChannel, lightMask4_7, 11, 4);
}
}  // namespace

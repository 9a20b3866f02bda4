// BitField: masked writes, sign-extending reads, overlapping views and the member set.

#include <cstdint>
#include <type_traits>

#include <gtest/gtest.h>

#include "Common/BitField.h"
#include "gxtest/BPMemory.h"
#include "gxtest/CPMemory.h"

namespace
{
using RedField = BitField<0, 11, int, int>;
using AlphaField = BitField<12, 11, int, int>;
using ClampField = BitField<19, 1, bool, std::uint32_t>;
using ScaleField = BitField<20, 2, TevScale, std::uint32_t>;

// A field is assigned as part of its register word, never made from a value or from another field.
static_assert(!std::is_constructible_v<RedField, int>);
static_assert(!std::is_convertible_v<int, RedField>);
static_assert(!std::is_constructible_v<ScaleField, TevScale>);
// A field object is as large as its whole register word, so a memberwise copy would carry the
// neighbouring fields along. Assigning from a named field of the same type therefore does not
// compile; the value has to be read out first.
static_assert(!std::is_copy_assignable_v<RedField>);
static_assert(std::is_move_assignable_v<RedField>);
static_assert(std::is_assignable_v<RedField&, int>);
// Fields are members of register unions. A member with a non-trivial default constructor would
// delete the union's own, and trivial copying lets whole register words be passed and returned by
// value.
static_assert(std::is_trivially_default_constructible_v<RedField>);
static_assert(std::is_trivially_copy_constructible_v<RedField>);
// The size must equal that of the storage word, or the field would not lie exactly over the raw
// word in a union.
static_assert(std::is_trivially_copyable_v<RedField> && sizeof(RedField) == sizeof(int));
static_assert(sizeof(BitField<32, 32, std::uint64_t>) == 8);

// The value type of an enumeration field defaults to the enumeration's underlying word.
static_assert(std::is_same_v<BitField<20, 2, TevScale>, ScaleField>);

// The sign follows the value type: int fields extend from their top bit on reading, while bool,
// unsigned and unsigned enumeration fields do not.
static_assert(RedField::IsSigned() && AlphaField::IsSigned());
static_assert(!ClampField::IsSigned() && !ScaleField::IsSigned());
static_assert(!BitField<0, 4, std::uint32_t>::IsSigned());
static_assert(AlphaField::StartBit() == 12 && AlphaField::NumBits() == 11);
// Positions count through the whole 64-bit storage word, so a field may start at bit 31 and end at
// bit 32.
static_assert(BitField<31, 2, std::uint64_t>::StartBit() == 31);
static_assert(BitField<31, 2, std::uint64_t>::NumBits() == 2);

// The same bits seen as a field and as a raw word, so a test can write through one view and check
// through the other.
union TwoBitWord
{
  BitField<20, 2, std::uint32_t> field;
  std::uint32_t hex;
};

TEST(BitField, WriteKeepsOnlyTheLowBitsOfTheValue)
{
  TwoBitWord word{.hex = 0xC0000000};
  // 5 is binary 101. Its low two bits, 01, go to bit 20 and give 0x00100000; the third bit is
  // dropped instead of spilling into bit 22, and the top bits of the word stay.
  word.field = 5;
  EXPECT_EQ(word.hex, 0xC0100000u);
  EXPECT_EQ(word.field.Value(), 1u);

  word.hex = 0xFFFFFFFF;
  // Writing zero must clear the old bits first: 0xFFFFFFFF without the mask 0x00300000 is
  // 0xFFCFFFFF. A write that only ORed the value in would change nothing here.
  word.field = 0;
  EXPECT_EQ(word.hex, 0xFFCFFFFFu);
}

TEST(BitField, ConversionReadsTheValue)
{
  TevStageCombiner::ColorCombiner cc{.hex = 0xC0100000};
  const TevScale scale = cc.scale;
  EXPECT_EQ(scale, TevScale::Scale2);
  EXPECT_TRUE(cc.scale == TevScale::Scale2);

  // The low 11 bits hold 5, and the field converts to int inside the product. Copied to alpha, the
  // 5 lands at bit 12 as 0x5000.
  TevReg::RA ra{.hex = 0xE2000005};
  EXPECT_EQ(ra.red * 3, 15);

  // One field is set from another by taking the value out first.
  ra.alpha = ra.red;
  EXPECT_EQ(ra.hex, 0xE2005005u);
}

// Each TEV colour register word carries two signed 11-bit components, at bits 0 and 12.
template <typename Word, typename Field>
void ExpectWholeElevenBitRange(Field Word::*component, std::uint32_t address_word)
{
  const std::uint32_t shift = Field::StartBit();
  const std::uint32_t mask = 0x7FFu << shift;
  // The first background has zeros around the field, the second ones in every bit below the
  // address byte. For red that is 0xE2FFF800. Together they catch a write that sets a neighbouring
  // bit and one that clears it.
  for (const std::uint32_t background : {address_word, address_word | (~mask & 0x00FFFFFFu)})
  {
    for (int value = -1024; value <= 1023; ++value)
    {
      Word word{.hex = background};
      word.*component = value;
      // The expected bits are worked out without BitField: -1 gives 0x7FF and -1024 gives 0x400
      // before the shift. Both backgrounds have zeros in the field, so a plain OR forms the whole
      // expected word.
      const std::uint32_t stored = (static_cast<std::uint32_t>(value) & 0x7FF) << shift;
      // ASSERT leaves this helper at the first wrong value; otherwise one fault could report up to
      // 2048 values for each background.
      ASSERT_EQ(word.hex, background | stored) << "value " << value;
      ASSERT_EQ((word.*component).Value(), value);

      // Reading a word composed by hand sign-extends from the field's top bit.
      const Word raw{.hex = background | stored};
      ASSERT_EQ((raw.*component).Value(), value) << "word " << std::hex << raw.hex;
    }
  }
}

// Word and Field are deduced from the member pointer, and the shift comes from the field itself.
// In 0xE3800000 bit 23 is also set, just above the upper component's bits 12 to 22, so it must
// survive every write.
TEST(BitField, SignedComponentsCoverTheWholeElevenBitRange)
{
  ExpectWholeElevenBitRange(&TevReg::RA::red, 0xE2000000);
  ExpectWholeElevenBitRange(&TevReg::RA::alpha, 0xE2000000);
  ExpectWholeElevenBitRange(&TevReg::BG::blue, 0xE3800000);
  ExpectWholeElevenBitRange(&TevReg::BG::green, 0xE3800000);
}

TEST(BitField, SignedValuesOutsideTheRangeWrapAround)
{
  TevReg::RA ra{.hex = 0xE2000000};
  ra.red = 1023;
  EXPECT_EQ(ra.hex, 0xE20003FFu);
  // The field is read as int 1023, the sum 1024 is formed in int, and the write keeps its low 11
  // bits, 0x400. That is the sign bit alone, so it reads as -1024: writes wrap and do not
  // saturate.
  ra.red = ra.red + 1;
  EXPECT_EQ(ra.hex, 0xE2000400u);
  EXPECT_EQ(ra.red.Value(), -1024);

  ra.red = 1024;
  EXPECT_EQ(ra.red.Value(), -1024);
  ra.red = 2047;
  EXPECT_EQ(ra.red.Value(), -1);
  // The low 11 bits of -1025 are 0x3FF, so a value just below the range wraps to its top, 1023.
  ra.red = -1025;
  EXPECT_EQ(ra.red.Value(), 1023);
  EXPECT_EQ(ra.hex, 0xE20003FFu);
}

TEST(BitField, NeighbouringSignedFieldsAreIndependent)
{
  // Bits 12 to 22 are all ones and the rest zero: alpha reads -1, and none of its ones leak into
  // red.
  const TevReg::RA ra{.hex = 0x007FF000};
  EXPECT_EQ(ra.alpha.Value(), -1);
  EXPECT_EQ(ra.red.Value(), 0);

  TevReg::BG bg{.hex = 0x00000000};
  // -1 is all ones in an int. Without the mask it would fill the whole word, green and address
  // byte included.
  bg.blue = -1;
  EXPECT_EQ(bg.hex, 0x000007FFu);
  EXPECT_EQ(bg.green.Value(), 0);
}

TEST(BitField, BoolFieldReadsAndWritesOneBit)
{
  TevStageCombiner::ColorCombiner cc{.hex = 0xC0000000};
  EXPECT_FALSE(cc.clamp.Value());
  cc.clamp = true;
  EXPECT_EQ(cc.hex, 0xC0080000u);
  EXPECT_TRUE(cc.clamp.Value());
  cc.clamp = false;
  EXPECT_EQ(cc.hex, 0xC0000000u);
}

TEST(BitField, NumberWithoutEnumeratorReadsBackUnchanged)
{
  TevKSel ksel{.hex = 0xF6000000};
  // 9 goes in at bit 4 as 0x90. The field stores the number as it is and does not check it against
  // the enumerators, so an unnamed value from a register is not lost.
  ksel.kcsel0 = static_cast<KonstSel>(9);
  EXPECT_EQ(ksel.hex, 0xF6000090u);
  EXPECT_EQ(static_cast<std::uint32_t>(ksel.kcsel0.Value()), 9u);
}

TEST(BitField, OpAndComparisonShareBit18)
{
  // Sub and EQ are both 1, and Add and GT both 0, in the same bit. Sub sets bit 18 and GT clears
  // it again, which brings the word back to where it started.
  TevStageCombiner::ColorCombiner cc{.hex = 0xC000FFFF};
  cc.op = TevOp::Sub;
  EXPECT_EQ(cc.comparison.Value(), TevComparison::EQ);
  cc.comparison = TevComparison::GT;
  EXPECT_EQ(cc.op.Value(), TevOp::Add);
  EXPECT_EQ(cc.hex, 0xC000FFFFu);
}

TEST(BitField, ScaleAndCompareModeShareBits20To21)
{
  // Divide2 is 3, and the same two bits read as a compare mode give RGB8 in the colour combiner
  // and A8 in the alpha combiner. Whoever writes one view changes the other.
  TevStageCombiner::ColorCombiner cc{.hex = 0xC000FFFF};
  cc.scale = TevScale::Divide2;
  EXPECT_EQ(cc.compare_mode.Value(), TevCompareMode::RGB8);
  EXPECT_EQ(static_cast<std::uint32_t>(cc.compare_mode.Value()), 3u);

  TevStageCombiner::AlphaCombiner ac{.hex = 0xC100FFF0};
  ac.scale = TevScale::Divide2;
  EXPECT_EQ(ac.compare_mode.Value(), TevCompareMode::A8);
}

TEST(BitField, CompareBiasChangesNoOtherField)
{
  // Every field set here is non-zero, so a bias write that reached too far would show. The bias
  // itself is left at 0, which lets the expected word be formed by ORing Compare, 3 at bits 16 and
  // 17, into it.
  TevStageCombiner::ColorCombiner cc{.hex = 0xC0000000};
  cc.a = TevColorArg::Color0;
  cc.d = TevColorArg::Konst;
  cc.op = TevOp::Sub;
  cc.clamp = true;
  cc.scale = TevScale::Scale4;
  cc.dest = TevOutput::Color2;
  const std::uint32_t before = cc.hex;

  cc.bias = TevBias::Compare;
  EXPECT_EQ(cc.hex, before | 0x00030000u);
  EXPECT_EQ(cc.op.Value(), TevOp::Sub);
  EXPECT_EQ(cc.scale.Value(), TevScale::Scale4);
  EXPECT_EQ(cc.a.Value(), TevColorArg::Color0);
  EXPECT_EQ(cc.d.Value(), TevColorArg::Konst);
  EXPECT_TRUE(cc.clamp.Value());
  EXPECT_EQ(cc.dest.Value(), TevOutput::Color2);
}

TEST(BitField, FullAddressCoversTheTextureUnitParts)
{
  TexUnitAddress address{.hex = 0};
  // All six address bits are ones, so each part reads as its largest value. Setting Reg then turns
  // 0x3F into 0x2F: only bit 4 falls, and the unit bits on both sides of Reg stay ones.
  address.FullAddress = 0x3F;
  EXPECT_EQ(address.UnitIdLow.Value(), 3u);
  EXPECT_EQ(address.Reg.Value(), TexUnitAddress::Register::UNKNOWN);
  EXPECT_EQ(address.UnitIdHigh.Value(), 1u);

  address.Reg = TexUnitAddress::Register::SETIMAGE1;
  EXPECT_EQ(address.FullAddress.Value(), 0x2Fu);
}

TEST(BitField, VertexDescriptorFieldStraddlesBothHalves)
{
  // The field covers bits 31 and 32. INDEX16 is 3, so its low bit becomes the top bit of Hex0 and
  // its high bit the lowest of Hex1, which makes 0x180000000. Clearing one half leaves 1 or 2,
  // never a whole value, so code that loads the halves separately needs both before it reads this
  // field.
  TVtxDesc desc{.Hex = 0};
  desc.Tex7Coord = VTXATTR_INDEX16;
  EXPECT_EQ(desc.Hex0.Value(), 0x80000000u);
  EXPECT_EQ(desc.Hex1.Value(), 1u);
  EXPECT_EQ(desc.Hex, 0x180000000u);

  desc.Hex1 = 0;
  EXPECT_EQ(desc.Tex7Coord.Value(), 1u);
  desc.Hex0 = 0;
  desc.Hex1 = 1;
  EXPECT_EQ(desc.Tex7Coord.Value(), 2u);
}

TEST(BitField, HalvesOfTheVertexDescriptorCoverAllFields)
{
  TVtxDesc desc{.Hex = 0};
  // With only the low half set, fields that lie wholly in it read their maximum, but Tex7Coord
  // reads 1 because its high bit belongs to Hex1.
  desc.Hex0 = 0xFFFFFFFF;
  EXPECT_EQ(desc.Hex, 0x00000000FFFFFFFFu);
  EXPECT_EQ(desc.PosMatIdx.Value(), 1u);
  EXPECT_EQ(desc.Tex7MatIdx.Value(), 1u);
  EXPECT_EQ(desc.Position.Value(), 3u);
  EXPECT_EQ(desc.Tex6Coord.Value(), 3u);
  EXPECT_EQ(desc.Tex7Coord.Value(), 1u);

  desc.Hex1 = 0xFFFFFFFF;
  EXPECT_EQ(desc.Hex, 0xFFFFFFFFFFFFFFFFu);
  // Clearing the low half must leave the high half alone: Tex7Coord drops from 3 to 2 and Position
  // to 0.
  desc.Hex0 = 0;
  EXPECT_EQ(desc.Hex, 0xFFFFFFFF00000000u);
  EXPECT_EQ(desc.Tex7Coord.Value(), 2u);
  EXPECT_EQ(desc.Position.Value(), 0u);
}
}  // namespace

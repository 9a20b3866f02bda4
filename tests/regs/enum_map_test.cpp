// Common::EnumMap: one element per enumerator, indexed by the enumeration.

#include <cstdint>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "Common/EnumMap.h"
#include "gxtest/BPMemory.h"

namespace
{
// The second parameter is the last enumerator, and the size is its number plus one: Divide2 is 3,
// so 4. An enumerator added behind it needs the parameter changed too.
static_assert(Common::EnumMap<const char*, TevScale::Divide2>::s_size == 4);
static_assert(Common::EnumMap<const char*, TevOp::Sub>::s_size == 2);
static_assert(Common::EnumMap<const char*, TevBias::Compare>::s_size == 4);
// The map holds nothing besides its elements.
static_assert(sizeof(Common::EnumMap<int, TevBias::Compare>) == 4 * sizeof(int));

// The map is built from exactly one value per enumerator.
static_assert(std::is_constructible_v<Common::EnumMap<int, TevOp::Sub>, int, int>);
// With plain aggregate initialisation a forgotten value would quietly become a zero element; here
// it fails to compile.
static_assert(!std::is_constructible_v<Common::EnumMap<int, TevOp::Sub>, int>);
static_assert(!std::is_constructible_v<Common::EnumMap<int, TevOp::Sub>, int, int, int>);

// The negative enumerator tests the lower bound, which an unsigned enumeration cannot reach.
enum class Signed : std::int32_t
{
  Minus = -1,
  A = 0,
  B = 1,
};

TEST(EnumMap, IndexesByEnumerator)
{
  Common::EnumMap<std::string, TevBias::Compare> map{"zero", "add", "sub", "compare"};
  EXPECT_EQ(map[TevBias::Zero], "zero");
  EXPECT_EQ(map[TevBias::SubHalf], "sub");
  map[TevBias::AddHalf] = "+";
  EXPECT_EQ(map[TevBias::AddHalf], "+");

  // Goes through the const overloads. The address check shows that elements lie next to each other
  // in enumerator order: AddHalf is 1, so its element is at data() + 1.
  const auto& constant = map;
  EXPECT_EQ(constant[TevBias::Compare], "compare");
  EXPECT_EQ(constant.data() + 1, &constant[TevBias::AddHalf]);
  EXPECT_EQ(constant.size(), 4u);
}

TEST(EnumMap, IteratesInEnumeratorOrder)
{
  Common::EnumMap<int, TevScale::Divide2> map{10, 20, 30, 40};
  std::string order;
  // Iteration follows the enumerators' numbers, Scale1 to Divide2, which is also the order of the
  // constructor's values.
  for (const int value : map)
    order += std::to_string(value) + ",";
  EXPECT_EQ(order, "10,20,30,40,");
  EXPECT_EQ(std::distance(map.cbegin(), map.cend()), 4);
  EXPECT_EQ(*map.cbegin(), 10);

  map.fill(7);
  for (auto it = map.begin(); it != map.end(); ++it)
    EXPECT_EQ(*it, 7);
}

TEST(EnumMap, InBoundsUpToTheLastMember)
{
  const Common::EnumMap<int, TevOp::Sub> map{0, 1};
  EXPECT_TRUE(map.InBounds(TevOp::Add));
  EXPECT_TRUE(map.InBounds(TevOp::Sub));
  EXPECT_FALSE(map.InBounds(static_cast<TevOp>(2)));
  // Compared as a signed int this number would be -1 and pass a check against the upper bound
  // alone.
  EXPECT_FALSE(map.InBounds(static_cast<TevOp>(0xFFFFFFFF)));

  const Common::EnumMap<int, Signed::B> signed_map{0, 1};
  EXPECT_TRUE(signed_map.InBounds(Signed::B));
  // Minus is -1, below index 0, and must be refused although it is less than the last enumerator.
  EXPECT_FALSE(signed_map.InBounds(Signed::Minus));
}
}  // namespace

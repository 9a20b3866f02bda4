// The combiner channel model against worked values.

#include <gtest/gtest.h>

#include "gxtest/tev.h"

namespace
{
// a = 0, b = 255, c = 128 (widened to 129, lerp 32895), d = 0.
struct WorkedRow
{
  // These two pick the row's setting. The remaining four numbers are the results expected for that
  // setting from the same a, b, c and d.
  TevScale scale;
  TevBias bias;
  // Without the clamp flag a result is held to -1024..1023. At Scale4 with AddHalf the sum 514 +
  // 512 = 1026 is expected as 1023.
  int add;
  // With the clamp flag the range is 0..255, so that 257 becomes 255 and -128 becomes 0.
  int add_clamped;
  int sub;
  int sub_clamped;
};

// Scale2 shows that scaling comes before rounding: 32895 * 2 + 128 = 65918, and 65918 >> 8 is 257,
// where doubling the finished 128 would give 256. The bias is doubled as well, so AddHalf gives
// 257 + 256 = 513. Divide2 halves after the bias is added: (128 + 128) / 2 = 128.
constexpr WorkedRow kWorked[] = {
    {TevScale::Scale1, TevBias::Zero, 128, 128, -128, 0},
    {TevScale::Scale1, TevBias::AddHalf, 256, 255, 0, 0},
    {TevScale::Scale1, TevBias::SubHalf, 0, 0, -256, 0},
    {TevScale::Scale2, TevBias::Zero, 257, 255, -257, 0},
    {TevScale::Scale2, TevBias::AddHalf, 513, 255, -1, 0},
    {TevScale::Scale2, TevBias::SubHalf, 1, 1, -513, 0},
    {TevScale::Scale4, TevBias::Zero, 514, 255, -514, 0},
    {TevScale::Scale4, TevBias::AddHalf, 1023, 255, -2, 0},
    {TevScale::Scale4, TevBias::SubHalf, 2, 2, -1024, 0},
    {TevScale::Divide2, TevBias::Zero, 64, 64, -64, 0},
    {TevScale::Divide2, TevBias::AddHalf, 128, 128, 0, 0},
    {TevScale::Divide2, TevBias::SubHalf, 0, 0, -128, 0},
};

TEST(TevCombinerExpectation, WorkedTableForEverySetting)
{
  for (const WorkedRow& row : kWorked)
  {
    // The expectations do not stop the loop, so this trace tells which row a failure belongs to.
    SCOPED_TRACE(fmt::format("scale {}, bias {}", row.scale, row.bias));
    EXPECT_EQ(TevCombinerExpectation(0, 255, 128, 0, row.scale, row.bias, TevOp::Add, false),
              row.add);
    EXPECT_EQ(TevCombinerExpectation(0, 255, 128, 0, row.scale, row.bias, TevOp::Add, true),
              row.add_clamped);
    EXPECT_EQ(TevCombinerExpectation(0, 255, 128, 0, row.scale, row.bias, TevOp::Sub, false),
              row.sub);
    EXPECT_EQ(TevCombinerExpectation(0, 255, 128, 0, row.scale, row.bias, TevOp::Sub, true),
              row.sub_clamped);
  }
}

struct Case
{
  // a, b and c count with their low 8 bits, while d enters as a signed value. The rows
  // deliberately step outside 0..255 to pin that down.
  int a, b, c, d;
  TevScale scale;
  TevBias bias;
  TevOp op;
  bool clamp;
  int result;
  const char* shows;
};

constexpr auto S1 = TevScale::Scale1;
constexpr auto S2 = TevScale::Scale2;
constexpr auto S4 = TevScale::Scale4;
constexpr auto D2 = TevScale::Divide2;
constexpr auto Zero = TevBias::Zero;
constexpr auto Add = TevOp::Add;
constexpr auto Sub = TevOp::Sub;

// Each row isolates one rule and names it in its last field. For example, d = -1 with Sub and
// Divide2 gives -1 - 128 = -129, and halving that with rounding down gives -65, where truncation
// toward zero would give -64.
constexpr Case kCases[] = {
    {0, 255, 127, 0, S1, Zero, Add, false, 127, "factors below 128 are not widened"},
    {0, 255, 255, 0, S1, Zero, Add, false, 255, "c = 255 selects b entirely"},
    {255, 0, 255, 0, S1, Zero, Add, false, 0, "and deselects a entirely"},
    {0, 1, 128, 0, S1, Zero, Add, false, 1, "lerp 129 rounds up"},
    {0, 1, 128, 0, S1, Zero, Sub, false, -1, "(129 + 127) >> 8 is 1, negated"},
    {-1, 0, 0, 0, S1, Zero, Add, false, 255, "a is read from its low 8 bits"},
    {256, 0, 0, 0, S1, Zero, Add, false, 0, "likewise"},
    {0, 255, -128, 0, S1, Zero, Add, false, 128, "c = -128 reads as 128 and widens to 129"},
    {0, 255, 128, -1, D2, Zero, Add, false, 63, "(-1 + 128) halved, rounding down"},
    {0, 255, 128, -1, D2, Zero, Sub, false, -65, "(-1 - 128) halved, rounding down"},
    {0, 0, 0, -3, D2, Zero, Add, false, -2, "an odd negative sum rounds down"},
    {0, 0, 0, 1023, S2, Zero, Add, false, 1023, "2046 limited to 1023"},
    {0, 0, 0, 1023, S2, Zero, Add, true, 255, "limited to 255"},
    {0, 0, 0, -700, S2, Zero, Add, false, -1024, "-1400 limited to -1024"},
    {0, 0, 0, 100, S4, Zero, Add, false, 400, "d is scaled too"},
    {0, 0, 0, 0, D2, TevBias::AddHalf, Add, false, 64, "the bias is halved, not scaled"},
    {0, 0, 0, 100, S1, TevBias::Compare, Add, false, 100, "Compare adds no bias"},
    // A lerp of exactly one half tells the two rounding constants apart.
    {0, 128, 1, 0, S1, Zero, Add, false, 1, "(128 + 128) >> 8 is 1"},
    {0, 128, 1, 0, S1, Zero, Sub, false, 0, "(128 + 127) >> 8 is 0, so it stays 0"},
    {0, 3, 128, 0, D2, Zero, Add, false, 0, "Divide2 truncates the lerp: 387 >> 8 is 1, halved 0"},
    // The lerp inputs' other bits are ignored, d keeps its sign.
    {384, -1, -128, 0, S1, Zero, Add, false, 192, "384 reads as 128, -1 as 255, -128 as 129"},
    {0, 0, 0, -5, S1, Zero, Add, true, 0, "a negative sum clamps to 0"},
    {0, 255, 255, -1024, S1, Zero, Sub, false, -1024, "-1279 limited to -1024"},
};

TEST(TevCombinerExpectation, FurtherCases)
{
  for (const Case& c : kCases)
  {
    // The text shown with a failure is the rule that the row stands for.
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(TevCombinerExpectation(c.a, c.b, c.c, c.d, c.scale, c.bias, c.op, c.clamp), c.result);
  }
}
}  // namespace

// The arithmetic of one combiner channel against hand-worked values.
#include "gpu/tev/tev_combiner.h"

#include <gtest/gtest.h>

#include "gpu/fault_injection.h"

namespace {

using hostgpu::CombineArithmetic;
using hostgpu::CombinerMode;

// The factor applies to d, the bias and the lerp. kDivide2 instead halves the finished sum,
// rounding down, so -3 becomes -2.
enum Scale : unsigned { kScale1 = 0, kScale2 = 1, kScale4 = 2, kDivide2 = 3 };
// kAddHalf and kSubHalf stand for +128 and -128, added to d before scaling. kCompare adds nothing
// in this arithmetic.
enum Bias : unsigned { kZero = 0, kAddHalf = 1, kSubHalf = 2, kCompare = 3 };

// An op of 0 adds the rounded lerp to d plus bias, and 1 subtracts it.
CombinerMode Mode(unsigned scale, unsigned bias, unsigned op, bool clamp) {
  CombinerMode m;
  m.scale = scale;
  m.bias = bias;
  m.op = op;
  m.clamp = clamp;
  return m;
}

// a = 0, b = 255, c = 128 (widened to 129: lerp 32895), d = 0, for every scale and bias:
// add unclamped, add clamped, subtract unclamped, subtract clamped.
struct WorkedRow {
  unsigned scale, bias;
  // Unclamped results are limited to -1024..1023, clamped ones to 0..255.
  int add, add_clamped, sub, sub_clamped;
};

// For scale 4 with +128, the bias gives 512 and the lerp (4 * 32895 + 128) >> 8 = 514. The sum
// 1026 is limited to 1023, while the difference is -2.
constexpr WorkedRow kWorked[] = {
    {kScale1, kZero, 128, 128, -128, 0},  {kScale1, kAddHalf, 256, 255, 0, 0},
    {kScale1, kSubHalf, 0, 0, -256, 0},   {kScale2, kZero, 257, 255, -257, 0},
    {kScale2, kAddHalf, 513, 255, -1, 0}, {kScale2, kSubHalf, 1, 1, -513, 0},
    {kScale4, kZero, 514, 255, -514, 0},  {kScale4, kAddHalf, 1023, 255, -2, 0},
    {kScale4, kSubHalf, 2, 2, -1024, 0},  {kDivide2, kZero, 64, 64, -64, 0},
    {kDivide2, kAddHalf, 128, 128, 0, 0}, {kDivide2, kSubHalf, 0, 0, -128, 0},
};

TEST(TevCombiner, WorkedValuesForEveryScaleBiasOpAndClamp) {
  for (const WorkedRow& row : kWorked) {
    SCOPED_TRACE(testing::Message() << "scale " << row.scale << " bias " << row.bias);
    EXPECT_EQ(CombineArithmetic(0, 255, 128, 0, Mode(row.scale, row.bias, 0, false)), row.add);
    EXPECT_EQ(CombineArithmetic(0, 255, 128, 0, Mode(row.scale, row.bias, 0, true)),
              row.add_clamped);
    // Subtraction rounds the magnitude with 127 and then negates it: (32895 + 127) >> 8 = 128
    // gives -128. Rounding with 128 would give the same values in this table, so the rounding
    // constant is pinned down by kCases instead.
    EXPECT_EQ(CombineArithmetic(0, 255, 128, 0, Mode(row.scale, row.bias, 1, false)), row.sub);
    EXPECT_EQ(CombineArithmetic(0, 255, 128, 0, Mode(row.scale, row.bias, 1, true)),
              row.sub_clamped);
  }
}

struct Case {
  // a, b and c count only by their low 8 bits, while d is signed and used in full.
  int a, b, c, d;
  unsigned scale, bias, op;
  bool clamp;
  int expected;
  const char* shows;
};

// The lerp is a * (256 - c) + b * c, with c raised by one from 128 upwards so that 255 becomes
// 256. It is scaled before the rounding shift: in the last row, rounding 50800 first would give
// 198, doubled 396, and a result of 402 instead of 403.
constexpr Case kCases[] = {
    {0, 255, 127, 0, kScale1, kZero, 0, false, 127, "factors below 128 are not widened"},
    {0, 255, 255, 0, kScale1, kZero, 0, false, 255, "c = 255 selects b entirely"},
    {255, 0, 255, 0, kScale1, kZero, 0, false, 0, "and deselects a entirely"},
    {0, 1, 128, 0, kScale1, kZero, 0, false, 1, "lerp 129 rounds up"},
    {0, 1, 128, 0, kScale1, kZero, 1, false, -1, "subtraction rounds the magnitude with 127"},
    {0, 1, 127, 0, kScale1, kZero, 1, false, 0, "127 + 127 stays below 256"},
    {0, 1, 127, 0, kScale1, kZero, 0, false, 0, "127 + 128 stays below 256"},
    {-1, 0, 0, 0, kScale1, kZero, 0, false, 255, "a is read from its low 8 bits"},
    {256, 0, 0, 0, kScale1, kZero, 0, false, 0, "likewise"},
    {0, -1, 255, 0, kScale1, kZero, 0, false, 255, "b is read from its low 8 bits"},
    {0, 255, -128, 0, kScale1, kZero, 0, false, 128, "c = -128 reads as 128 and widens to 129"},
    {0, 255, 384, 0, kScale1, kZero, 0, false, 128, "c = 384 reads as 128"},
    {0, 255, 128, -1, kDivide2, kZero, 0, false, 63, "(-1 + 128) halved, rounding down"},
    {0, 255, 128, -1, kDivide2, kZero, 1, false, -65, "(-1 - 128) halved, rounding down"},
    {0, 0, 0, -3, kDivide2, kZero, 0, false, -2, "an odd negative sum rounds down"},
    {0, 0, 0, -1, kDivide2, kZero, 0, false, -1, "-1 halved stays -1"},
    {0, 0, 0, 1023, kScale2, kZero, 0, false, 1023, "2046 limited to 1023"},
    {0, 0, 0, 1023, kScale2, kZero, 0, true, 255, "limited to 255"},
    {0, 0, 0, -700, kScale2, kZero, 0, false, -1024, "-1400 limited to -1024"},
    {0, 0, 0, -1024, kScale1, kZero, 0, false, -1024, "d keeps its full signed range"},
    {0, 0, 0, -5, kScale1, kZero, 0, true, 0, "clamp limits below at 0"},
    {0, 0, 0, 100, kScale4, kZero, 0, false, 400, "d is scaled too"},
    {0, 0, 0, 0, kDivide2, kAddHalf, 0, false, 64, "the bias is halved, not scaled"},
    {0, 0, 0, 0, kScale4, kSubHalf, 0, false, -512, "the bias is scaled like d"},
    {0, 0, 0, 100, kScale1, kCompare, 0, false, 100, "the compare bias adds nothing here"},
    {200, 100, 64, 10, kScale1, kZero, 0, false, 185, "lerp 44800 rounds to 175, plus d"},
    {200, 100, 64, 10, kScale1, kZero, 1, false, -165, "(44800 + 127) >> 8 = 175, negated, plus d"},
    {255, 255, 255, 1023, kScale1, kAddHalf, 0, false, 1023, "the sum limited at the top"},
    {10, 250, 200, 3, kScale2, kZero, 0, false, 403,
     "lerp 50800 doubled before rounding: 397, plus 2d"},
};

TEST(TevCombiner, HandWorkedCases) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.shows);
    EXPECT_EQ(CombineArithmetic(k.a, k.b, k.c, k.d, Mode(k.scale, k.bias, k.op, k.clamp)),
              k.expected);
  }
}

// Shows that the expected values can tell a faulty combiner from a correct one: the same inputs
// must give the right result without the fault and a specific wrong one with it.
TEST(TevCombiner, InjectedFaultsChangeTheirCases) {
  struct FaultCase {
    hostgpu::Fault fault;
    Case k;
    int faulty;
  };
  // In the second row the widened c gives (255 * 256 + 128) >> 8 = 255, but an unwidened one gives
  // (255 * 255 + 128) >> 8 = 254.
  const FaultCase cases[] = {
      // A lerp of 128: (128 + 127) >> 8 = 0, but (128 + 128) >> 8 = 1.
      {hostgpu::Fault::kSubtractRoundsLikeAdd, {0, 128, 1, 0, kScale1, kZero, 1, false, 0, ""}, -1},
      {hostgpu::Fault::kCNotWidened, {0, 255, 255, 0, kScale1, kZero, 0, false, 255, ""}, 254},
  };
  for (const FaultCase& f : cases) {
    const CombinerMode m = Mode(f.k.scale, f.k.bias, f.k.op, f.k.clamp);
    EXPECT_EQ(CombineArithmetic(f.k.a, f.k.b, f.k.c, f.k.d, m), f.k.expected);
    hostgpu::SetInjectedFaults(static_cast<uint32_t>(f.fault));
    EXPECT_EQ(CombineArithmetic(f.k.a, f.k.b, f.k.c, f.k.d, m), f.faulty);
    // The setting outlasts the call, so it is cleared before the next row and later tests.
    // EXPECT_EQ does not return on failure, so this line is still reached after a mismatch.
    hostgpu::SetInjectedFaults(0);
  }
}

}  // namespace

// The client's own model of the checks, against values worked by hand from the combiner's
// rules and the konst table, and what each known mistake changes.
#include "tools/analysis/diagnosis/combiner_model.h"

#include <gtest/gtest.h>

#include "tools/analysis/diagnosis/console_rand.h"
#include "tools/analysis/diagnosis/mistakes.h"

namespace tevclient::diagnosis {
namespace {

// 0 to 2 match the left shift each one stands for (times 1, 2 and 4), but 3 halves, so a scale
// cannot simply be used as a shift count.
constexpr int scale1 = 0, scale2 = 1, scale4 = 2, divide2 = 3;
constexpr int zero = 0, add_half = 1, sub_half = 2, compare_bias = 3;
constexpr int add = 0, sub = 1;

// Fills CombinerCase by position, so its members must stay in this order. Two swapped numbers
// would still compile and only show up as a wrong result.
CombinerCase lerp(int a, int b, int c, int d, int scale, int bias, int op, bool clamp) {
  return {a, b, c, d, scale, bias, op, clamp};
}

// Worked for the first row: adding gives (32895 + 128) >> 8 = 128, subtracting gives -((32895 +
// 127) >> 8) = -128. Scales 2 and 4 multiply the lerp before that rounding, so doubling gives
// 65918 >> 8 = 257 and not 2 * 128 = 256. A half bias is 128 and is scaled too: 257 + 256 = 513.
TEST(CombinerModel, EveryScaleBiasOpAndClampOnAHalfWayLerp) {
  // a 0, b 255, c 128 (widened to 129: lerp 32895), d 0.
  const struct {
    int scale, bias;
    // Results without clamping stop at -1024 and 1023: scale 4 with a half added would be 514 +
    // 512 = 1026. The clamped columns keep to 0..255, so each one follows from the column before
    // it.
    int add, add_clamped, sub, sub_clamped;
  } rows[] = {
      {scale1, zero, 128, 128, -128, 0},     {scale1, add_half, 256, 255, 0, 0},
      {scale1, sub_half, 0, 0, -256, 0},     {scale2, zero, 257, 255, -257, 0},
      {scale2, add_half, 513, 255, -1, 0},   {scale2, sub_half, 1, 1, -513, 0},
      {scale4, zero, 514, 255, -514, 0},     {scale4, add_half, 1023, 255, -2, 0},
      {scale4, sub_half, 2, 2, -1024, 0},    {divide2, zero, 64, 64, -64, 0},
      {divide2, add_half, 128, 128, 0, 0},   {divide2, sub_half, 0, 0, -128, 0},
  };
  // All four variants of a row use the same inputs, so a failure points at the op or the clamp.
  // The trace adds the scale and bias, which the expectations do not print.
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "scale " << row.scale << " bias " << row.bias);
    EXPECT_EQ(combine(lerp(0, 255, 128, 0, row.scale, row.bias, add, false)), row.add);
    EXPECT_EQ(combine(lerp(0, 255, 128, 0, row.scale, row.bias, add, true)), row.add_clamped);
    EXPECT_EQ(combine(lerp(0, 255, 128, 0, row.scale, row.bias, sub, false)), row.sub);
    EXPECT_EQ(combine(lerp(0, 255, 128, 0, row.scale, row.bias, sub, true)), row.sub_clamped);
  }
}

// a, b and c are read as 8 bits, while d keeps its sign and its larger range. That is why -1 gives
// 255 as a but -1 as d, and why -700 doubled stops at -1024 instead of wrapping.
TEST(CombinerModel, RangesRoundingAndLimits) {
  const struct {
    CombinerCase inputs;
    int result;
  } cases[] = {
      {lerp(0, 255, 127, 0, scale1, zero, add, false), 127},    // below 128: not widened
      {lerp(0, 255, 255, 0, scale1, zero, add, false), 255},    // 255 selects b entirely
      {lerp(255, 0, 255, 0, scale1, zero, add, false), 0},
      {lerp(0, 1, 128, 0, scale1, zero, add, false), 1},        // 129 rounds up
      {lerp(0, 1, 128, 0, scale1, zero, sub, false), -1},       // (129 + 127) >> 8, negated
      {lerp(-1, 0, 0, 0, scale1, zero, add, false), 255},       // low 8 bits
      {lerp(256, 0, 0, 0, scale1, zero, add, false), 0},
      {lerp(0, 255, -128, 0, scale1, zero, add, false), 128},   // -128 reads as 128
      {lerp(0, 255, 128, -1, divide2, zero, add, false), 63},   // (-1 + 128) halved
      {lerp(0, 255, 128, -1, divide2, zero, sub, false), -65},  // (-1 - 128) halved
      {lerp(0, 0, 0, -3, divide2, zero, add, false), -2},       // odd negative rounds down
      {lerp(0, 0, 0, 1023, scale2, zero, add, false), 1023},
      {lerp(0, 0, 0, 1023, scale2, zero, add, true), 255},
      {lerp(0, 0, 0, -700, scale2, zero, add, false), -1024},
      {lerp(0, 0, 0, 100, scale4, zero, add, false), 400},      // d is scaled
      {lerp(0, 0, 0, 0, divide2, add_half, add, false), 64},    // the bias is halved
      {lerp(0, 0, 0, 100, scale1, compare_bias, add, false), 100},
  };
  for (const auto& c : cases) {
    const CombinerCase& in = c.inputs;
    EXPECT_EQ(combine(in), c.result) << in.a << " " << in.b << " " << in.c << " " << in.d
                                     << " scale " << in.scale << " op " << in.op;
  }
}

// A fraction is that many eighths of 255, rounded to nearest: selector 5 is 3/8, 95.6, so 96.
// Selectors 8 to 11 name no constant and give 0.
TEST(CombinerModel, KonstSelectorsAndHalf) {
  // Colour checks 0..31, alpha checks 32..63, Half 64.
  const int fractions[] = {255, 223, 191, 159, 128, 96, 64, 32};
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(konst_output(s), fractions[s]) << s;
    // Alpha checks use the same selectors moved up by 32, so 39 is selector 7 read as alpha.
    EXPECT_EQ(konst_output(32 + s), fractions[s]) << s;
  }
  for (int s = 8; s < 12; ++s) {
    EXPECT_EQ(konst_output(s), 0);
    EXPECT_EQ(konst_output(32 + s), 0);
  }
  // Constant k holds 10, 20, 30 and 40 plus 50 * k as red, green, blue and alpha. No two
  // components share a value, so a result shows which one was read: 130 is the blue of constant 2.
  // A whole colour is reported by its red, the same value as K_R.
  const int whole[] = {10, 60, 110, 160};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(konst_output(12 + k), whole[k]);
    EXPECT_EQ(konst_output(44 + k), 0);  // a whole colour is no alpha
    EXPECT_EQ(konst_output(16 + k), 10 + 50 * k);  // K_R
    EXPECT_EQ(konst_output(20 + k), 20 + 50 * k);  // K_G
    EXPECT_EQ(konst_output(24 + k), 30 + 50 * k);  // K_B
    EXPECT_EQ(konst_output(60 + k), 40 + 50 * k);  // K_A as alpha
  }
  EXPECT_EQ(konst_output(64), 128);
}

// The sweep must return its input unchanged, sign included, while a comparison has just two
// results, 0 and 255.
TEST(CombinerModel, SweepAndCompare) {
  EXPECT_EQ(sweep_output(-1024), -1024);
  EXPECT_EQ(sweep_output(-1), -1);
  EXPECT_EQ(sweep_output(1022), 1022);
  EXPECT_EQ(compare_output(0), 0);
  EXPECT_EQ(compare_output(1), 255);
}

// Each mistake on a case where it changes the result, with the wrong value worked by hand.
TEST(CombinerModel, EachMistakeChangesItsCase) {
  const auto m = [](Mistake mistake) { return static_cast<MistakeSet>(mistake); };
  struct Case {
    Mistake mistake;
    CombinerCase inputs;
    int right, wrong;
  };
  const Case cases[] = {
      // lerp 32640 = 127 * 256 + 128: -(32767 >> 8) against -(32768 >> 8)
      {Mistake::SubtractRoundsLikeAdd, lerp(128, 0, 1, 0, scale1, zero, sub, false), -127, -128},
      // 255 * 255 + 128 = 65153, >> 8 = 254
      {Mistake::FactorNotWidened, lerp(0, 255, 255, 0, scale1, zero, add, false), 255, 254},
      {Mistake::BiasAfterScale, lerp(0, 0, 0, 0, scale2, add_half, add, false), 256, 128},
      {Mistake::BiasAfterScale, lerp(0, 0, 0, 0, divide2, add_half, add, false), 64, 128},
      // lerp 3 * 129 = 387: 387 >> 8 = 1, halved 0; (387 + 128) >> 8 = 2, halved 1
      {Mistake::Divide2RoundsLerp, lerp(0, 3, 128, 0, divide2, zero, add, false), 0, 1},
      {Mistake::Divide2RoundsHalfUp, lerp(0, 0, 0, -3, divide2, zero, add, false), -2, -1},
      // Even sums halve alike: -2 >> 1 and (-2 + 1) >> 1 are -1, -4 >> 1 and -3 >> 1 are -2
      // (halving towards zero, (sum + 1) / 2, would give 0 and -1).
      {Mistake::Divide2RoundsHalfUp, lerp(0, 0, 0, -2, divide2, zero, add, false), -1, -1},
      {Mistake::Divide2RoundsHalfUp, lerp(0, 0, 0, -4, divide2, zero, add, false), -2, -2},
      {Mistake::Divide2RoundsHalfUp, lerp(0, 0, 0, 1, divide2, zero, add, false), 0, 1},
      {Mistake::ClampIgnored, lerp(0, 255, 128, 0, scale2, zero, add, true), 255, 257},
      {Mistake::ClampKeepsNegatives, lerp(0, 255, 128, 0, scale1, zero, sub, true), 0, -128},
      // (32895 * 4 + 127) >> 8 = 514, with -512 of bias: -1026, still limited to -1024
      {Mistake::ClampKeepsNegatives, lerp(0, 255, 128, 0, scale4, sub_half, sub, true), 0, -1024},
      // a = -1 is 255, or -1 sign-extended: (-256 + 128) >> 8 = -1
      {Mistake::InputsSignExtended, lerp(-1, 0, 0, 0, scale1, zero, add, false), 255, -1},
      {Mistake::RegistersNotSignExtended, lerp(0, 0, 0, -1, scale1, zero, add, false), -1, 1023},
      // 2046 wraps to 2046 - 2048
      {Mistake::ResultsWrap, lerp(0, 0, 0, 1023, scale2, zero, add, false), 1023, -2},
      {Mistake::PassesDOn, lerp(0, 255, 128, 0, scale1, zero, add, false), 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mistakes_name(m(c.mistake)));
    EXPECT_EQ(combine(c.inputs), c.right);
    EXPECT_EQ(combine(c.inputs, m(c.mistake)), c.wrong);
  }
  EXPECT_EQ(compare_output(1, m(Mistake::CompareReadsAlphaInputs)), 0);
  EXPECT_EQ(compare_output(0, m(Mistake::CompareGreaterOrEqual)), 255);
  EXPECT_EQ(compare_output(1, m(Mistake::CompareOperandsSwapped)), 0);  // 127 > 128
  EXPECT_EQ(compare_output(0, m(Mistake::CompareOperandsSwapped)), 0);
  EXPECT_EQ(konst_output(5, m(Mistake::KonstThreeEighthsRoundsDown)), 95);
  EXPECT_EQ(konst_output(4, m(Mistake::KonstThreeEighthsRoundsDown)), 128);
  EXPECT_EQ(konst_output(4, m(Mistake::KonstFractionsRoundDown)), 127);
  EXPECT_EQ(konst_output(39, m(Mistake::KonstFractionsRoundDown)), 31);
  EXPECT_EQ(konst_output(44, m(Mistake::KaselWholeColourReadsRed)), 10);
  EXPECT_EQ(konst_output(64, m(Mistake::HalfIs127)), 127);
}

TEST(CombinerModel, TheCaptureGivesBackTheStagesResult) {
  for (int x = -1024; x <= 1023; ++x) {
    ASSERT_EQ(captured(x), x);
    ASSERT_EQ(capture_stages(x), x);
  }
}

TEST(CombinerModel, MistakesOfTheCaptureStages) {
  const auto m = [](Mistake mistake) { return static_cast<MistakeSet>(mistake); };
  // Passing d on, the x 4 stage gives 0 and the halving ones x itself: -1016's low byte 8,
  // read >> 3, is 1: 64.
  EXPECT_EQ(captured(-1016, m(Mistake::PassesDOn)), 64);
  EXPECT_EQ(sweep_output(-1016, m(Mistake::PassesDOn)), 64);
  // 63 halved three times rounding up: 32, 16, 8, whose bits 3..7 read 1; its low six bits
  // (252 >> 2 = 63) as they are: 63 + 64.
  EXPECT_EQ(captured(63, m(Mistake::Divide2RoundsHalfUp)), 127);
  // -2: halved up to 0 (so its top bits read 0), its low six bits 62.
  EXPECT_EQ(captured(-2, m(Mistake::Divide2RoundsHalfUp)), 62);
  // The other mistakes leave the capture's stages as they are (so the model skips them).
  for (const MistakeInfo& info : known_mistakes()) {
    if (info.mistake == Mistake::PassesDOn || info.mistake == Mistake::Divide2RoundsHalfUp) continue;
    for (int x = -1024; x <= 1023; ++x) {
      ASSERT_EQ(capture_stages(x, m(info.mistake)), x) << info.name;
    }
  }
}

// Collects the bits of the rows: a bit already in the set means two rows for one mistake.
TEST(MistakeTable, EveryMistakeIsNamedOnce) {
  MistakeSet seen = 0;
  for (const MistakeInfo& info : known_mistakes()) {
    const auto bit = static_cast<MistakeSet>(info.mistake);
    EXPECT_EQ(seen & bit, 0u) << info.name;
    seen |= bit;
    EXPECT_FALSE(info.name.empty());
    EXPECT_FALSE(info.what.empty());
  }
  // The mask is 18 ones, so the mistakes must fill bits 0 to 17 without a gap. Adding one means a
  // new bit, a new row and a higher count here.
  EXPECT_EQ(seen, (1u << 18) - 1) << "a mistake without a row in the table";
}

TEST(ConsoleRand, DrawsTheConsolesSequence) {
  // The first values an unseeded console program draws.
  ConsoleRand rand;
  // Each call moves the generator on, so the values have to come in exactly this order from a
  // fresh ConsoleRand.
  for (const int want : {1481765933, 1085377743, 1270216262, 1191391529, 812669700}) {
    EXPECT_EQ(rand.next(), want);
  }
  // The first random iteration from them: 1481765933 & 3 = 1 (Scale2), 1085377743 % 3 = 0,
  // 1270216262 & 1 = 0 (Add), 1191391529 & 1 = 1 (clamp), a = 812669700 % 2048 - 1024.
  const CombinerCase first = random_phase_cases(1).at(0);
  // The draws go to scale, bias, op, clamp and a in that order. Taking them in another order would
  // change every later case, even with the same generator.
  EXPECT_EQ(first.scale, scale2);
  EXPECT_EQ(first.bias, zero);
  EXPECT_EQ(first.op, add);
  EXPECT_TRUE(first.clamp);
  EXPECT_EQ(first.a, 772 - 1024);
  EXPECT_EQ(first.d, 0);
  // Ties the size of the phase to the count asked for, here the full 61440 iterations.
  EXPECT_EQ(random_phase_cases(61440).size(), 61440u);
}

}  // namespace
}  // namespace tevclient::diagnosis

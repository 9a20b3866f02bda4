// TEV stages decoded from BP words: every input, the konst selectors, compare mode, the
// rasterized colour's swap tables and the destination registers.
#include <gtest/gtest.h>

#include "gpu/fault_injection.h"
#include "gpu/tev/tev.h"
#include "gpu_rig.h"

namespace {

using hostgpu::TevValue;
using namespace gputest;

class TevStageTest : public testing::Test {
 protected:
  TevStageTest() {
    state.bp[0x28] = 0x3F;  // stage 0: colour channel 0; stage 1 likewise
    state.bp[0xF6] = 0x4;   // swap table 0: r g b a
    state.bp[0xF7] = 0xE;
    // Registers prev, colour 0-2; konst colours as the konst test sets them.
    Load(TevRegisterWords(0, 1, 2, 3, 4, false));
    Load(TevRegisterWords(1, -1, 300, 1023, -1024, false));
    Load(TevRegisterWords(2, 50, 60, 70, 80, false));
    Load(TevRegisterWords(3, 5, 6, 7, 8, false));
    for (unsigned k = 0; k < 4; ++k)
      Load(TevRegisterWords(k, 10 + 50 * k, 20 + 50 * k, 30 + 50 * k, 40 + 50 * k, true));
  }
  void Load(const std::array<uint32_t, 2>& words) {
    for (uint32_t w : words) regs.Load(static_cast<uint8_t>(w >> 24), w & 0xFFFFFF);
  }
  void SetStage(unsigned s, uint32_t cc, uint32_t ac) {
    state.bp[0xC0 + 2 * s] = cc & 0xFFFFFF;
    state.bp[0xC1 + 2 * s] = ac & 0xFFFFFF;
  }
  void SetStages(unsigned count) { state.bp[0x00] = (count - 1) << 10; }
  TevValue Run() { return hostgpu::RunTev(hostgpu::DecodeTev(state, regs), ras); }

  hostgpu::GpuState state;
  hostgpu::TevRegisterFile regs;
  uint8_t ras[2][4] = {{11, 22, 33, 44}, {55, 66, 77, 88}};
};

TEST_F(TevStageTest, RegisterLoadsByTypeBit) {
  EXPECT_EQ(regs.color[1], (TevValue{-1, 300, 1023, -1024}));
  // The konst test's words for K0: 0xE082800A and 0xE181401E.
  hostgpu::TevRegisterFile f;
  f.Load(0xE0, 0x82800A);
  f.Load(0xE1, 0x81401E);
  EXPECT_EQ(f.konst[0], (TevValue{10, 20, 30, 40}));
  EXPECT_EQ(f.color[0], (TevValue{0, 0, 0, 0}));
  f.Load(0xE6, 0x7FF);  // register 3 red = -1, alpha 0
  EXPECT_EQ(f.color[3][0], -1);
}

TEST_F(TevStageTest, EveryColourInputAsDAndAsA) {
  // d passes a value through with its sign; a (with c = 0) keeps only its low 8 bits.
  struct In {
    unsigned arg;
    TevValue as_d;  // rgb
  };
  const In inputs[] = {
      {0, {1, 2, 3}},        {1, {4, 4, 4}},
      {2, {-1, 300, 1023}},  {3, {-1024, -1024, -1024}},
      {4, {50, 60, 70}},     {5, {80, 80, 80}},
      {6, {5, 6, 7}},        {7, {8, 8, 8}},
      {8, {0, 0, 0}},        {9, {0, 0, 0}},
      {10, {11, 22, 33}},    {11, {44, 44, 44}},
      {12, {255, 255, 255}}, {13, {128, 128, 128}},
      {14, {223, 223, 223}}, {15, {0, 0, 0}},
  };
  state.bp[0xF6] |= 1u << 4;  // kcsel0 = 7/8
  for (const In& in : inputs) {
    SCOPED_TRACE(testing::Message() << "colour arg " << in.arg);
    SetStage(0, ColorCombinerWord(0, 15, 15, 15, in.arg), AlphaCombinerWord(0, 7, 7, 7, 7));
    TevValue out = Run();
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out[ch], in.as_d[ch]);
    SetStage(0, ColorCombinerWord(0, in.arg, 15, 15, 15), AlphaCombinerWord(0, 7, 7, 7, 7));
    out = Run();
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out[ch], in.as_d[ch] & 0xFF);
  }
}

TEST_F(TevStageTest, EveryAlphaInput) {
  state.bp[0xF6] |= 2u << 9;  // kasel0 = 3/4
  const int expected[8] = {4, -1024, 80, 8, 0, 44, 191, 0};
  for (unsigned arg = 0; arg < 8; ++arg) {
    SCOPED_TRACE(testing::Message() << "alpha arg " << arg);
    SetStage(0, ColorCombinerWord(0, 15, 15, 15, 15), AlphaCombinerWord(0, 7, 7, 7, arg));
    EXPECT_EQ(Run()[3], expected[arg]);
    SetStage(0, ColorCombinerWord(0, 15, 15, 15, 15), AlphaCombinerWord(0, arg, 7, 7, 7));
    EXPECT_EQ(Run()[3], expected[arg] & 0xFF);  // as a: the low 8 bits
  }
}

TEST_F(TevStageTest, KonstSelectorsForColourAndAlpha) {
  // Selector s: expected colour (red, green, blue) and alpha.
  struct K {
    unsigned sel;
    TevValue color;
    int alpha;
  };
  std::vector<K> table;
  const int fractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
  for (unsigned s = 0; s < 8; ++s)
    table.push_back({s, {fractions[s], fractions[s], fractions[s]}, fractions[s]});
  for (unsigned s = 8; s < 12; ++s) table.push_back({s, {0, 0, 0}, 0});
  for (int k = 0; k < 4; ++k)
    table.push_back({12u + k, {10 + 50 * k, 20 + 50 * k, 30 + 50 * k}, 0});
  for (int comp = 0; comp < 4; ++comp)
    for (int k = 0; k < 4; ++k) {
      const int v = 10 * (comp + 1) + 50 * k;
      table.push_back({16u + 4 * comp + k, {v, v, v}, v});
    }
  ASSERT_EQ(table.size(), 32u);
  for (const K& k : table) {
    SCOPED_TRACE(testing::Message() << "selector " << k.sel);
    // Stage 1 (odd: the second half of 0xF6) uses d = Konst in both combiners.
    SetStages(2);
    SetStage(0, ColorCombinerWord(0, 15, 15, 15, 15), AlphaCombinerWord(0, 7, 7, 7, 7));
    SetStage(1, ColorCombinerWord(1, 15, 15, 15, 14), AlphaCombinerWord(1, 7, 7, 7, 6));
    state.bp[0xF6] = 0x4 | (k.sel << 14) | (k.sel << 19);
    const TevValue out = Run();
    EXPECT_EQ(out[0], k.color[0]);
    EXPECT_EQ(out[1], k.color[1]);
    EXPECT_EQ(out[2], k.color[2]);
    EXPECT_EQ(out[3], k.alpha);
  }
  hostgpu::SetInjectedFaults(static_cast<uint32_t>(hostgpu::Fault::kKonstThreeEighthsOffByOne));
  EXPECT_EQ(hostgpu::KonstColor(5, regs.konst)[0], 95);
  EXPECT_EQ(hostgpu::KonstAlpha(5, regs.konst), 95);
  hostgpu::SetInjectedFaults(0);
}

TEST_F(TevStageTest, RasterizedColourThroughSwapTables) {
  // Table 2 (0xFA, 0xFB): red <- blue, green <- red, blue <- alpha, alpha <- green.
  state.bp[0xFA] = 2 | (0 << 2);
  state.bp[0xFB] = 3 | (1 << 2);
  SetStage(0, ColorCombinerWord(0, 15, 15, 15, 10),
           AlphaCombinerWord(0, 7, 7, 7, 5, 0, 0, false, 0, 0, 2));
  EXPECT_EQ(Run(), (TevValue{33, 11, 44, 22}));
  // Colour channel 1 of stage 0 (TEV order bits 7-9), then the zero channel.
  state.bp[0x28] = 1 << 7;
  EXPECT_EQ(Run(), (TevValue{77, 55, 88, 66}));
  state.bp[0x28] = 7 << 7;
  EXPECT_EQ(Run(), (TevValue{0, 0, 0, 0}));
  // Stage 1 takes its channel from bits 19-21.
  SetStages(2);
  SetStage(1, ColorCombinerWord(1, 15, 15, 15, 10), AlphaCombinerWord(1, 7, 7, 7, 5));
  state.bp[0x28] = (7 << 7) | (1 << 19);
  EXPECT_EQ(Run(), (TevValue{55, 66, 77, 88}));
}

TEST_F(TevStageTest, DestinationsPerChannelGroupAndLastStageOutput) {
  // Stage 0 writes its colour to colour register 1 and its alpha to colour register 2;
  // stage 1 reads both back; the result is stage 1's whatever register it writes.
  SetStages(2);
  SetStage(0, ColorCombinerWord(0, 15, 15, 15, 12, 0, 0, false, 0, 2),
           AlphaCombinerWord(0, 7, 7, 7, 5, 0, 0, false, 0, 3));
  SetStage(1, ColorCombinerWord(1, 15, 15, 15, 4, 0, 0, false, 0, 3),
           AlphaCombinerWord(1, 7, 7, 7, 3, 0, 0, false, 0, 1));
  EXPECT_EQ(Run(), (TevValue{255, 255, 255, 44}));
  // Prev is untouched by both stages: a third stage reading prev sees the loaded values.
  SetStages(3);
  SetStage(2, ColorCombinerWord(2, 15, 15, 15, 0), AlphaCombinerWord(2, 7, 7, 7, 0));
  EXPECT_EQ(Run(), (TevValue{1, 2, 3, 4}));
}

struct CompareCase {
  const char* what;
  TevValue a, b;      // registers 1 and 2 (colour a and b inputs)
  unsigned mode, op;  // compare mode, 0 GT / 1 EQ
  TevValue expected;  // d = register 3, c = konst 1 (60, 70, 80)
};

TEST_F(TevStageTest, ColourCompareModes) {
  const CompareCase cases[] = {
      {"R8 greater", {128, 0, 0}, {127, 200, 200}, 0, 0, {65, 76, 87}},
      {"R8 not greater", {127, 255, 255}, {127, 0, 0}, 0, 0, {5, 6, 7}},
      {"R8 equal", {127, 1, 2}, {127, 9, 9}, 0, 1, {65, 76, 87}},
      {"GR16 greater on green", {0, 2, 0}, {255, 1, 0}, 1, 0, {65, 76, 87}},
      {"GR16 equal needs both", {5, 6, 0}, {5, 7, 0}, 1, 1, {5, 6, 7}},
      {"BGR24 greater on blue", {0, 0, 2}, {255, 255, 1}, 2, 0, {65, 76, 87}},
      {"BGR24 equal", {1, 2, 3}, {1, 2, 3}, 2, 1, {65, 76, 87}},
      {"RGB8 per component greater", {10, 20, 30}, {10, 25, 5}, 3, 0, {5, 6, 87}},
      {"RGB8 per component equal", {10, 20, 30}, {10, 25, 5}, 3, 1, {65, 6, 7}},
      {"operands are the low 8 bits", {261, 0, 0}, {10, 0, 0}, 0, 0, {5, 6, 7}},
      {"negative operand reads as 255", {-1, 0, 0}, {254, 0, 0}, 0, 0, {65, 76, 87}},
  };
  state.bp[0xF6] = 0x4 | (13u << 4);  // kcsel0 = K1 (60, 70, 80)
  for (const CompareCase& k : cases) {
    SCOPED_TRACE(k.what);
    Load(TevRegisterWords(1, k.a[0], k.a[1], k.a[2], 0, false));
    Load(TevRegisterWords(2, k.b[0], k.b[1], k.b[2], 0, false));
    // a = Color0, b = Color1, c = Konst, d = Color2; bias 3; op = comparison; scale = mode.
    SetStage(0, ColorCombinerWord(0, 2, 4, 14, 6, 3, k.op, false, k.mode),
             AlphaCombinerWord(0, 7, 7, 7, 7));
    const TevValue out = Run();
    EXPECT_EQ(out[0], k.expected[0]);
    EXPECT_EQ(out[1], k.expected[1]);
    EXPECT_EQ(out[2], k.expected[2]);
  }
}

TEST_F(TevStageTest, CompareUsesLowBitsOfCAndClampsButDoesNotScale) {
  Load(TevRegisterWords(1, 1, 0, 0, 0, false));
  Load(TevRegisterWords(2, 0, 0, 0, 0, false));
  Load(TevRegisterWords(3, -1, 200, -300, 0, false));  // c: -1 reads as 255
  Load(TevRegisterWords(0, 100, 100, -50, 0, false));  // d
  SetStage(0, ColorCombinerWord(0, 2, 4, 6, 0, 3, 0, false, 0), AlphaCombinerWord(0, 7, 7, 7, 7));
  EXPECT_EQ(Run(), (TevValue{355, 300, -50 + (-300 & 0xFF), 0}));
  SetStage(0, ColorCombinerWord(0, 2, 4, 6, 0, 3, 0, true, 0), AlphaCombinerWord(0, 7, 7, 7, 7));
  EXPECT_EQ(Run(), (TevValue{255, 255, 162, 0}));
}

TEST_F(TevStageTest, AlphaCompareModes) {
  // The combiner test's compare check: colour a = Color2 (register 3), b = Color1
  // (register 2); alpha a = Alpha0, b = Alpha1, c = Alpha2; R8 greater.
  auto run_check = [&](int red3) {
    Load(TevRegisterWords(1, 127, 0, 0, 0, false));
    Load(TevRegisterWords(2, 127, 0, 0, 0, false));
    Load(TevRegisterWords(3, red3, 0, 0, 255, false));
    SetStage(0, 0xC00064FF, 0xC10329F0);
    return Run()[3];
  };
  EXPECT_EQ(run_check(127), 0);
  EXPECT_EQ(run_check(128), 255);
  hostgpu::SetInjectedFaults(static_cast<uint32_t>(hostgpu::Fault::kAlphaCompareReadsAlphaInputs));
  EXPECT_EQ(run_check(128), 0);
  hostgpu::SetInjectedFaults(0);

  // GR16 and BGR24 compare the colour combiner's inputs too; A8 compares the alphas.
  struct AlphaCase {
    unsigned mode, op;
    TevValue a, b;  // registers 1 and 2 (colour a and b, alpha a and b)
    int expected;   // d = 0, c = 255
  };
  const AlphaCase cases[] = {
      {1, 0, {0, 2, 0, 0}, {255, 1, 0, 50}, 255},  {1, 1, {3, 4, 0, 0}, {3, 4, 9, 1}, 255},
      {2, 0, {0, 0, 2, 0}, {255, 255, 1, 0}, 255}, {2, 0, {255, 255, 1, 9}, {0, 0, 2, 0}, 0},
      {3, 0, {200, 0, 0, 10}, {0, 0, 0, 9}, 255},  {3, 0, {200, 0, 0, 9}, {0, 0, 0, 9}, 0},
      {3, 1, {0, 0, 0, 265}, {0, 0, 0, 9}, 255},
  };
  Load(TevRegisterWords(3, 0, 0, 0, 255, false));
  for (const AlphaCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " op " << k.op);
    Load(TevRegisterWords(1, k.a[0], k.a[1], k.a[2], k.a[3], false));
    Load(TevRegisterWords(2, k.b[0], k.b[1], k.b[2], k.b[3], false));
    SetStage(0, ColorCombinerWord(0, 2, 4, 15, 15),
             AlphaCombinerWord(0, 1, 2, 3, 7, 3, k.op, false, k.mode));
    EXPECT_EQ(Run()[3], k.expected);
  }
}

// The konst test's own sequence through the pipeline: two stages, a black quad over a
// 201 x 50 viewport, a 200 x 50 copy, the red of texel (125, 25).
TEST(KonstThroughPipeline, EverySelectorAndHalf) {
  GpuRig rig;
  rig.Xf(0x100E, 0);
  rig.Xf(0x1010, 0);
  rig.Bp(0x00000410);
  for (unsigned k = 0; k < 4; ++k)
    for (uint32_t w : TevRegisterWords(k, 10 + 50 * k, 20 + 50 * k, 30 + 50 * k, 40 + 50 * k, true))
      rig.Bp(w);
  rig.Bp(0x410004BC);
  const int fractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
  for (int step = 0; step < 64; ++step) {
    const int s = step & 31;
    int expected;
    if (s < 8)
      expected = fractions[s];
    else if (s < 12)
      expected = 0;
    else if (s < 16)
      expected = step < 32 ? 10 + 50 * (s - 12) : 0;
    else
      expected = 10 * ((s - 16) / 4 + 1) + 50 * (s & 3);
    SCOPED_TRACE(testing::Message() << "step " << step);
    rig.Bp(0x4000000E);
    rig.SetViewport(0, 0, 201, 50, 0, 1);
    rig.Bp(0xC000FFFE);
    rig.Bp(0xC100FFE0);
    rig.Bp(step < 32 ? 0xC200FFF0 : 0xC200FFF1);
    rig.Bp(0xC300FFE0);
    rig.Bp(step < 32 ? 0xF6000000 + step * 16 : 0xF6000000 + (step - 32) * 512);
    rig.DrawScreenQuad(0x000000FF);
    rig.CopyRgba8(0, 0, 200, 50);
    EXPECT_EQ(rig.ReadTexel(125, 25, 200).r, expected);
  }
  rig.Bp(0x00000010);
  rig.Bp(0xC000FFFD);
  rig.Bp(0xC100FFF0);
  rig.DrawScreenQuad(0x000000FF);
  rig.CopyRgba8(0, 0, 200, 50);
  EXPECT_EQ(rig.ReadTexel(125, 25, 200).r, 128);
}

}  // namespace

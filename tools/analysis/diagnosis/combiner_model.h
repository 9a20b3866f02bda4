// The client's own model of what each check of the run must read back: the colour combiner's
// arithmetic, the compare mode, the konst selectors and the frame buffer formats. It is
// written from the combiner's rules, apart from the program's model, so that the two can be
// held against each other. Every function can also compute what a GPU with some known
// implementation mistakes would produce instead (see mistakes.h).
#pragma once

#include <array>
#include <cstdint>

namespace tevclient::diagnosis {

// One implementation mistake, as a bit of a MistakeSet.
enum class Mistake : std::uint32_t {
  SubtractRoundsLikeAdd = 1u << 0,
  FactorNotWidened = 1u << 1,
  BiasAfterScale = 1u << 2,
  Divide2RoundsLerp = 1u << 3,
  Divide2RoundsHalfUp = 1u << 4,
  ClampIgnored = 1u << 5,
  ClampKeepsNegatives = 1u << 6,
  InputsSignExtended = 1u << 7,
  RegistersNotSignExtended = 1u << 8,
  ResultsWrap = 1u << 9,
  PassesDOn = 1u << 10,
  CompareReadsAlphaInputs = 1u << 11,
  CompareGreaterOrEqual = 1u << 12,
  CompareOperandsSwapped = 1u << 13,
  KonstThreeEighthsRoundsDown = 1u << 14,
  KonstFractionsRoundDown = 1u << 15,
  KaselWholeColourReadsRed = 1u << 16,
  HalfIs127 = 1u << 17,
};

using MistakeSet = std::uint32_t;  // no bit: the right answer

constexpr bool has(MistakeSet set, Mistake mistake) {
  return (set & static_cast<std::uint32_t>(mistake)) != 0;
}

// Deviations from the rules that take a value, which the diagnosis searches for beyond the
// named mistakes. Every field's default is the rule.
struct Deviations {
  // The lerp's rounding constant by op * 4 + scale (0..255); -1: the rule's (128 for Add, 127
  // for Subtract, none for Divide2).
  std::array<int, 8> rounding = {-1, -1, -1, -1, -1, -1, -1, -1};
  bool halves_towards_zero = false;  // Divide2 halves as sum / 2 (odd negative sums round up)
  int register_bits = 11;  // a TEV register field is sign-extended from this many low bits
  int clamp_low = 0, clamp_high = 255;  // the limits of a clamped result
  // The konst fractions V1..V1_8 of the colour and the alpha selectors; -1: the table's.
  std::array<int, 8> colour_fraction = {-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<int, 8> alpha_fraction = {-1, -1, -1, -1, -1, -1, -1, -1};
  // The selector each colour or alpha konst selector acts as; -1: itself.
  std::array<int, 32> colour_selector = filled(-1);
  std::array<int, 32> alpha_selector = filled(-1);
  // What the GT comparison computes: 0 greater (the rule), 1 greater or equal, 2 equal,
  // 3 less, 4 less or equal, 5 not equal.
  int compare = 0;
  // How the lerp factor c (0..255) is widened: 0 c + (c >> 7) (the rule), 1 c + 1,
  // 2 (c * 256 + 127) / 255, 3 only 255 becomes 256.
  int widening = 0;
  bool clamp_wraps = false;  // a clamped result keeps its low 8 bits instead of 0..255
  int wrap_bits = 0;         // an unclamped result wraps within this many bits; 0: saturates
  // The channel (0 R, 1 G, 2 B, 3 A) that each texel channel of the copy takes from the
  // frame buffer, and that each frame buffer channel takes from the stage's output.
  std::array<int, 4> copy_order = {0, 1, 2, 3};
  std::array<int, 4> rgb8_order = {0, 1, 2, 3};
  std::array<int, 4> rgba6_order = {0, 1, 2, 3};
  // The input (0 a, 1 b, 2 c, 3 d) whose selection each of a, b, c and d reads, in the
  // colour and the alpha combiner of every stage.
  std::array<int, 4> inputs = {0, 1, 2, 3};
  // The GPU runs one TEV stage fewer than the GenMode word's count.
  bool one_stage_fewer = false;

  static constexpr std::array<int, 32> filled(int value) {
    std::array<int, 32> all{};
    for (int& one : all) one = value;
    return all;
  }
};

// What a check reads where the model cannot tell (a GPU that runs no stage at all): it
// neither reproduces a failure nor contradicts one, and changes no passed check.
constexpr int unknown_output = -100000;

// A GPU as the model sees it: the rules with some mistakes, and maybe some deviations.
struct Variant {
  MistakeSet mistakes = 0;
  const Deviations* deviations = nullptr;  // none: the rules
  constexpr Variant(MistakeSet set = 0, const Deviations* with = nullptr)
      : mistakes(set), deviations(with) {}
};

// Register field values: scale 0 ×1, 1 ×2, 2 ×4, 3 ÷2; bias 0 none, 1 +half, 2 -half;
// op 0 add, 1 subtract.
struct CombinerCase {
  int a = 0, b = 0, c = 0, d = 0;
  int scale = 0, bias = 0, op = 0;
  bool clamp = false;
  bool operator==(const CombinerCase&) const = default;
};

// One channel of a stage in an arithmetic mode: a, b, c from their low 8 bits, d signed.
int combine(const CombinerCase& inputs, Variant variant = {});

// What the program's capture reads back of a stage's result `x` (-1024..1023): it runs it
// through three extra stages twice (x 4 for its low six bits; halved three times for the rest)
// and joins the two readings. On a right GPU that is `x` itself; the mistakes of the extra
// stages can change it.
int captured(int x, Variant variant = {});
// The same, always worked through the extra stages (captured skips them for mistakes that do
// not change them).
int capture_stages(int x, Variant variant = {});

// The sweep: a TEV register's red field set to `value` and passed through as d, as captured.
int sweep_output(int value, Variant variant = {});

// A random check's stage, as captured.
int random_output(const CombinerCase& inputs, Variant variant = {});

// Run 0 or 1 of the alpha compare check, as captured from an RGBA6 frame buffer (whose 6-bit
// channels the capture's readings do not depend on).
int compare_output(int run, Variant variant = {});

// The red read back by konst check `step`: 0..31 the colour selector `step`, 32..63 the
// alpha selector `step` - 32; 64 is the Half input.
int konst_output(int step, Variant variant = {});

}  // namespace tevclient::diagnosis

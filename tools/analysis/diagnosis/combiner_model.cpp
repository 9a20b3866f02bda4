#include "tools/analysis/diagnosis/combiner_model.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tevclient::diagnosis {
namespace {

constexpr int scale_divide2 = 3;
constexpr int op_subtract = 1;

int low8(int value, MistakeSet mistakes) {
  const int low = value & 0xFF;
  if (has(mistakes, Mistake::InputsSignExtended) && low >= 128) return low - 256;
  return low;
}

// The full signed value of an 11-bit register field.
int register_value(int value, MistakeSet mistakes) {
  if (has(mistakes, Mistake::RegistersNotSignExtended)) return value & 0x7FF;
  return value;
}

int limit(int value, bool clamp, const Variant& variant) {
  const MistakeSet mistakes = variant.mistakes;
  if (clamp && variant.deviations && variant.deviations->clamp_wraps) return value & 0xFF;
  if (clamp && !has(mistakes, Mistake::ClampIgnored)) {
    const Deviations* deviations = variant.deviations;
    const int low = deviations ? deviations->clamp_low : 0;
    const int high = deviations ? deviations->clamp_high : 255;
    if (has(mistakes, Mistake::ClampKeepsNegatives)) return std::clamp(value, -1024, high);
    return std::clamp(value, low, high);
  }
  if (has(mistakes, Mistake::ResultsWrap)) return ((value + 1024) & 0x7FF) - 1024;
  if (variant.deviations && variant.deviations->wrap_bits > 0) {
    const int half = 1 << (variant.deviations->wrap_bits - 1);
    return ((value + half) & (2 * half - 1)) - half;
  }
  return std::clamp(value, -1024, 1023);
}

int widened(int c, const Deviations* deviations) {
  switch (deviations ? deviations->widening : 0) {
    case 1: return c + 1;
    case 2: return (c * 256 + 127) / 255;
    case 3: return c == 255 ? 256 : c;
    default: return c + (c >> 7);
  }
}

int bias_value(int bias) { return bias == 1 ? 128 : bias == 2 ? -128 : 0; }

// The mistakes that change what the capture's extra stages give (they read no loaded
// register, use no bias, no clamp and no factor, and never leave -1024..1023): a stage that
// passes d on, and halving rounding up. combiner_model_test checks that the others leave every
// value as it is.
constexpr MistakeSet capture_mistakes = static_cast<MistakeSet>(Mistake::PassesDOn) |
                                        static_cast<MistakeSet>(Mistake::Divide2RoundsHalfUp);

}  // namespace

bool inputs_moved(const Deviations* deviations) {
  return deviations && deviations->inputs != std::array<int, 4>{0, 1, 2, 3};
}

// The stage's a, b, c and d as read through the deviations' input map.
CombinerCase inputs_read(const CombinerCase& in, const Deviations* deviations) {
  if (!inputs_moved(deviations)) return in;
  const std::array<int, 4> selected = {in.a, in.b, in.c, in.d};
  CombinerCase read = in;
  read.a = selected[static_cast<std::size_t>(deviations->inputs[0])];
  read.b = selected[static_cast<std::size_t>(deviations->inputs[1])];
  read.c = selected[static_cast<std::size_t>(deviations->inputs[2])];
  read.d = selected[static_cast<std::size_t>(deviations->inputs[3])];
  return read;
}

int combine(const CombinerCase& selected, Variant variant) {
  const MistakeSet mistakes = variant.mistakes;
  const Deviations* deviations = variant.deviations;
  const CombinerCase in = inputs_read(selected, deviations);
  int d = register_value(in.d, mistakes);
  if (deviations && deviations->register_bits < 11) {
    const int bits = deviations->register_bits;
    const int low = d & ((1 << bits) - 1);
    d = low >= (1 << (bits - 1)) ? low - (1 << bits) : low;
  }
  if (has(mistakes, Mistake::PassesDOn)) return limit(d, in.clamp, variant);
  const int a = low8(in.a, mistakes);
  const int b = low8(in.b, mistakes);
  int c = low8(in.c, mistakes);
  // 128..255 become 129..256, so that 255 selects b entirely (a sign-extended c, by mistake,
  // goes one further down).
  if (!has(mistakes, Mistake::FactorNotWidened)) c = widened(c, deviations);
  const bool divide2 = in.scale == scale_divide2;
  const int factor = in.scale == 1 ? 2 : in.scale == 2 ? 4 : 1;
  const bool subtract = in.op == op_subtract;
  int round = subtract && !has(mistakes, Mistake::SubtractRoundsLikeAdd) ? 127 : 128;
  if (divide2 && !has(mistakes, Mistake::Divide2RoundsLerp)) round = 0;
  if (deviations && deviations->rounding[(in.op & 1) * 4 + (in.scale & 3)] >= 0) {
    round = deviations->rounding[(in.op & 1) * 4 + (in.scale & 3)];
  }
  // The lerp is scaled before it is rounded; a subtraction rounds its magnitude.
  int lerp = ((a * (256 - c) + b * c) * factor + round) >> 8;
  if (subtract) lerp = -lerp;
  const int bias = bias_value(in.bias);
  const bool bias_after = has(mistakes, Mistake::BiasAfterScale);
  int sum = d * factor + lerp + (bias_after ? 0 : bias * factor);
  if (divide2) {
    // Arithmetic shift: an odd negative sum rounds down.
    if (has(mistakes, Mistake::Divide2RoundsHalfUp)) {
      sum = (sum + 1) >> 1;
    } else {
      sum = deviations && deviations->halves_towards_zero ? sum / 2 : sum >> 1;
    }
  }
  if (bias_after) sum += bias;
  return limit(sum, in.clamp, variant);
}

int captured(int x, Variant variant) {
  const Deviations* deviations = variant.deviations;
  // Wrapping within 9 or more bits leaves the low 8 bits, all that the capture reads, as they are.
  const bool stages_changed =
      deviations && (deviations->halves_towards_zero || inputs_moved(deviations) ||
                     deviations->one_stage_fewer);
  if ((variant.mistakes & capture_mistakes) == 0 && !stages_changed) return x;
  return capture_stages(x, variant);
}

int capture_stages(int x, Variant variant) {
  // The extra stages read the stage's result from a register it wrote, not one loaded.
  variant.mistakes &= ~static_cast<MistakeSet>(Mistake::RegistersNotSignExtended);
  Deviations stages;
  if (variant.deviations) {
    stages = *variant.deviations;
    stages.register_bits = 11;
    variant.deviations = &stages;
  }
  // One stage fewer: the first pass writes x itself, the second halves it twice.
  const bool fewer = variant.deviations && variant.deviations->one_stage_fewer;
  CombinerCase times4;  // a = x, scale 4
  times4.a = x;
  times4.scale = 2;
  const int low = ((fewer ? x : combine(times4, variant)) & 0xFF) >> 2;
  CombinerCase halved;  // d = x, then the previous result, halved
  halved.scale = scale_divide2;
  halved.d = x;
  for (int stage = fewer ? 1 : 0; stage < 3; ++stage) halved.d = combine(halved, variant);
  const int high = (halved.d & 0xFF) >> 3;  // a 5-bit two's complement number
  return low + 64 * (high < 16 ? high : high - 32);
}

namespace {

constexpr int red = 0, alpha = 3;

// The stage's output channel that a check reading texel channel `read` sees, through the
// frame buffer's and the copy's channel orders.
int source_channel(int read, bool rgba6, const Deviations* deviations) {
  if (!deviations) return read;
  const int stored = deviations->copy_order[static_cast<std::size_t>(read)];
  return (rgba6 ? deviations->rgba6_order : deviations->rgb8_order)[static_cast<std::size_t>(stored)];
}

}  // namespace

int sweep_output(int value, Variant variant) {
  // Only the red of the register is set; the alpha combiner's inputs are all Zero.
  CombinerCase passed_through;
  if (source_channel(red, false, variant.deviations) == red) passed_through.d = value;
  return captured(combine(passed_through, variant), variant);
}

int random_output(const CombinerCase& inputs, Variant variant) {
  const int source = source_channel(red, false, variant.deviations);
  if (source == red) return captured(combine(inputs, variant), variant);
  // Green and blue combine the registers' zeros with the same settings; alpha is all Zero.
  CombinerCase zeros;
  if (source != alpha) {
    zeros.scale = inputs.scale;
    zeros.bias = inputs.bias;
    zeros.op = inputs.op;
    zeros.clamp = inputs.clamp;
  }
  return captured(combine(zeros, variant), variant);
}

namespace {

bool compares_true(int left, int right, const Variant& variant) {
  const MistakeSet mistakes = variant.mistakes;
  if (has(mistakes, Mistake::CompareOperandsSwapped)) std::swap(left, right);
  switch (variant.deviations ? variant.deviations->compare : 0) {
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left < right;
    case 4: return left <= right;
    case 5: return left != right;
    default: break;
  }
  return has(mistakes, Mistake::CompareGreaterOrEqual) ? left >= right : left > right;
}

}  // namespace

int compare_output(int run, Variant variant) {
  constexpr int alpha_channel = 3;
  // The alpha combiner compares the red of the colour combiner's a (register 3, 127 + run)
  // with that of its b (register 2, 127) and adds c (register 3's alpha, 255) to d (0) when
  // a is greater. Its own a and b (the alphas of registers 1 and 2) are both 0.
  const int source = source_channel(alpha_channel, true, variant.deviations);
  if (source != alpha_channel) {
    // The colour combiner passes its a (register 3's red) on; green and blue are 0.
    CombinerCase colour;
    if (source == 0) {
      colour.a = 127 + run;
      colour.b = 127;
    }
    return captured(combine(colour, variant), variant);
  }
  // Each combiner's a, b, c, d: the colour's reds and the alpha's alphas.
  CombinerCase colour, alpha_inputs;
  colour.a = 127 + run;
  colour.b = 127;
  alpha_inputs.c = 255;
  colour = inputs_read(colour, variant.deviations);
  alpha_inputs = inputs_read(alpha_inputs, variant.deviations);
  if (has(variant.mistakes, Mistake::CompareReadsAlphaInputs)) colour = alpha_inputs;
  int alpha = alpha_inputs.d + (compares_true(colour.a, colour.b, variant) ? alpha_inputs.c : 0);
  if (has(variant.mistakes, Mistake::PassesDOn)) alpha = 0;
  return captured(std::clamp(alpha, -1024, 1023), variant);
}

namespace {

// Konst colour k: red 10 + 50k, green 20 + 50k, blue 30 + 50k, alpha 40 + 50k.
int konst_component(int k, int component) { return 10 * (component + 1) + 50 * k; }

int fraction(int eighths, MistakeSet mistakes) {
  if (has(mistakes, Mistake::KonstFractionsRoundDown)) return 255 * eighths / 8;
  // At or below one half a multiple of 32; above it one less than a multiple of 32.
  if (eighths <= 4) {
    if (eighths == 3 && has(mistakes, Mistake::KonstThreeEighthsRoundsDown)) return 95;
    return 32 * eighths;
  }
  return 32 * eighths - 1;
}

}  // namespace

int konst_output(int step, Variant variant) {
  const MistakeSet mistakes = variant.mistakes;
  // Both stages pass d on: moved to b or c (with a and c, or a and b, Zero) it gives 0; moved to
  // a (with c Zero) it comes through whole.
  const Deviations* deviations = variant.deviations;
  if (inputs_moved(deviations) && deviations->inputs[0] != 3 && deviations->inputs[3] != 3) return 0;
  const bool alpha = step >= 32;
  if (deviations && deviations->one_stage_fewer) {
    // The Half check's one stage becomes none; the selector checks' second stage, which puts
    // the alpha into the colour, is left out, and the first stage's colour (the alpha
    // selectors' checks select V1 for it) is read.
    if (step == 64) return unknown_output;
    if (alpha) return 255;
  }
  if (step == 64) return has(mistakes, Mistake::HalfIs127) ? 127 : 128;
  int selector = step % 32;
  if (deviations) {
    const int acts_as = (alpha ? deviations->alpha_selector : deviations->colour_selector)[selector];
    if (acts_as >= 0) selector = acts_as & 31;
    if (selector < 8) {
      const int set = (alpha ? deviations->alpha_fraction : deviations->colour_fraction)[selector];
      if (set >= 0) return set;
    }
  }
  if (selector < 8) return fraction(8 - selector, mistakes);
  if (selector < 12) return 0;
  if (selector < 16) {
    // A whole konst colour: its red as a colour; an alpha selector reads nothing.
    if (alpha && !has(mistakes, Mistake::KaselWholeColourReadsRed)) return 0;
    // The only konst colour whose channels differ: what the red read back shows of it
    // depends on the channel orders (an RGB8_Z24 frame buffer).
    return konst_component(selector - 12, alpha ? 0 : source_channel(red, false, deviations));
  }
  const int component = (selector - 16) / 4;  // R, G, B, A
  return konst_component(selector % 4, component);
}

}  // namespace tevclient::diagnosis

/*
 * Evaluates one channel of a TEV stage in integers. A mode word is unpacked into a CombinerMode,
 * then a channel takes either the scaled lerp or the compare-and-add path, and both end in
 * LimitResult. Compare mode needs CompareOperands first, since its answer is passed in as the
 * condition. Each FaultInjected test swaps a single rule for a deliberately different one, leaving
 * the normal arithmetic when it is off.
 */
#include "tev_combiner.h"

#include <tevtest/registers.h>

#include <utility>

#include "../bits.h"
#include "../fault_injection.h"

namespace hostgpu {

CombinerMode DecodeCombinerMode(uint32_t word) {
  CombinerMode m;
  m.bias = Bits(word, TEVTEST_TEV_BIAS);
  m.op = Bits(word, TEVTEST_TEV_OP);
  m.clamp = Bits(word, TEVTEST_TEV_CLAMP) != 0;
  m.scale = Bits(word, TEVTEST_TEV_SCALE);
  m.dest = Bits(word, TEVTEST_TEV_DEST);
  return m;
}

bool CompareOperands(uint32_t a, uint32_t b, unsigned op) {
  if (FaultInjected(Fault::kCompareOperandsSwapped)) std::swap(a, b);
  if (op != 0) return a == b;
  return FaultInjected(Fault::kCompareGreaterOrEqual) ? a >= b : a > b;
}

// Saturates instead of wrapping: an unclamped 1500 gives 1023, while the kResultsWrap fault turns
// it into -548.
int LimitResult(int value, bool clamp) {
  if (clamp && FaultInjected(Fault::kClampIgnored)) clamp = false;
  if (!clamp && FaultInjected(Fault::kResultsWrap)) return ((value + 1024) & 0x7FF) - 1024;
  const int lo = clamp && !FaultInjected(Fault::kClampKeepsNegatives) ? 0 : -1024;
  const int hi = clamp ? 255 : 1023;
  return value < lo ? lo : value > hi ? hi : value;
}

namespace {

// Registers hold signed 11-bit values, so the mask changes those outside 0..255: -1 enters as 255
// and 256 as 0.
int Low8(int value) {
  value &= 0xFF;
  return FaultInjected(Fault::kInputsSignExtended) && value >= 128 ? value - 256 : value;
}

}  // namespace

int CombineArithmetic(int a, int b, int c, int d, const CombinerMode& mode) {
  if (FaultInjected(Fault::kStagePassesDOn)) return LimitResult(d, mode.clamp);
  a = Low8(a);
  b = Low8(b);
  c = Low8(c);
  // The factor is widened so that 255 selects b entirely: 128..255 become 129..256.
  if (!FaultInjected(Fault::kCNotWidened)) c += c >> 7;

  const bool divide = mode.scale == 3;
  const int shift = divide ? 0 : static_cast<int>(mode.scale);  // x1, x2, x4
  const int scale = 1 << shift;
  const bool subtract = mode.op != 0;

  // The lerp is scaled before it is rounded; a subtraction rounds its magnitude with 127,
  // an addition with 128, and the halving mode truncates.
  int rounding = 0;
  if (!divide || FaultInjected(Fault::kDivide2RoundsLerp))
    rounding = (subtract && !FaultInjected(Fault::kSubtractRoundsLikeAdd)) ? 127 : 128;
  // With a = 0, b = 255 and c = 255 widened to 256 this is (65280 + 128) >> 8 = 255; unwidened it
  // would give 254.
  int lerp = ((a * (256 - c) + b * c) * scale + rounding) >> 8;
  // Negating after the shift makes the rounding act on the magnitude.
  if (subtract) lerp = -lerp;

  const int bias = mode.bias == 1 ? 128 : mode.bias == 2 ? -128 : 0;
  const bool bias_after = FaultInjected(Fault::kBiasAfterScale);
  // Halving covers the whole sum, d and bias included: a sum of -3 becomes -2.
  int result = d * scale + lerp + (bias_after ? 0 : bias * scale);
  if (divide) {
    // Arithmetic: odd negative sums round down.
    result = FaultInjected(Fault::kDivide2HalvesRoundingUp) ? (result + 1) >> 1 : result >> 1;
  }
  if (bias_after) result += bias;
  return LimitResult(result, mode.clamp);
}

int CombineCompare(bool condition, int c, int d, bool clamp) {
  if (FaultInjected(Fault::kStagePassesDOn)) return LimitResult(d, clamp);
  return LimitResult(d + (condition ? (c & 0xFF) : 0), clamp);
}

}  // namespace hostgpu

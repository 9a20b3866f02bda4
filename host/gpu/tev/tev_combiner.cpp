#include "tev_combiner.h"

#include "../bits.h"
#include "../fault_injection.h"

namespace hostgpu {

CombinerMode DecodeCombinerMode(uint32_t word) {
  CombinerMode m;
  m.bias = Bits(word, 16, 2);
  m.op = Bits(word, 18, 1);
  m.clamp = Bits(word, 19, 1) != 0;
  m.scale = Bits(word, 20, 2);
  m.dest = Bits(word, 22, 2);
  return m;
}

int CombineArithmetic(int a, int b, int c, int d, const CombinerMode& mode) {
  a &= 0xFF;
  b &= 0xFF;
  c &= 0xFF;
  // The factor is widened so that 255 selects b entirely: 128..255 become 129..256.
  if (!FaultInjected(Fault::kCNotWidened)) c += c >> 7;

  const bool divide = mode.scale == 3;
  const int shift = divide ? 0 : static_cast<int>(mode.scale);  // x1, x2, x4
  const int scale = 1 << shift;
  const bool subtract = mode.op != 0;

  // The lerp is scaled before it is rounded; a subtraction rounds its magnitude with 127,
  // an addition with 128, and the halving mode truncates.
  int rounding = 0;
  if (!divide) rounding = (subtract && !FaultInjected(Fault::kSubtractRoundsLikeAdd)) ? 127 : 128;
  int lerp = ((a * (256 - c) + b * c) * scale + rounding) >> 8;
  if (subtract) lerp = -lerp;

  const int bias = mode.bias == 1 ? 128 : mode.bias == 2 ? -128 : 0;
  int result = d * scale + lerp + bias * scale;
  if (divide) result >>= 1;  // arithmetic: odd negative sums round down
  return LimitResult(result, mode.clamp);
}

int CombineCompare(bool condition, int c, int d, bool clamp) {
  return LimitResult(d + (condition ? (c & 0xFF) : 0), clamp);
}

}  // namespace hostgpu

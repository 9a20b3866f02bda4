// The software model of one channel of a TEV colour combiner stage (arithmetic modes).

#include "gxtest/tev.h"

#include <algorithm>
#include <cstdint>

int TevCombinerExpectation(int a, int b, int c, int d, TevScale scale, TevBias bias, TevOp op,
                           bool clamp)
{
  // The lerp inputs are 8-bit; factors 128..255 widen to 129..256, so that c = 255
  // selects b entirely.
  a &= 255;
  b &= 255;
  c = (c & 255) + ((c >> 7) & 1);

  const std::uint16_t lshift = scale == TevScale::Scale2 ? 1 : scale == TevScale::Scale4 ? 2 : 0;
  const std::uint16_t rshift = scale == TevScale::Divide2 ? 1 : 0;
  const int scale_factor = 1 << lshift;

  // The lerp is scaled before it is rounded. A subtraction rounds its magnitude with 127;
  // Divide2 truncates.
  const int round_bias = scale == TevScale::Divide2 ? 0 : op == TevOp::Sub ? 127 : 128;
  int expected = ((a * (256 - c) + b * c) * scale_factor + round_bias) >> 8;
  if (op == TevOp::Sub)
    expected = -expected;

  // d and the bias are scaled like the lerp; Divide2 halves the whole sum, rounding down.
  expected = d * scale_factor + expected;
  const int bias_value = bias == TevBias::AddHalf ? 128 : bias == TevBias::SubHalf ? -128 : 0;
  expected += bias_value * scale_factor;
  expected >>= rshift;

  return clamp ? std::clamp(expected, 0, 255) : std::clamp(expected, -1024, 1023);
}

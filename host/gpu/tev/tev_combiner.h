// The arithmetic of one channel of a TEV combiner, as the hardware does it.
#pragma once

#include <cstdint>

namespace hostgpu {

// The bias/op/clamp/scale/dest fields shared by the colour and alpha combiner words
// (bits 16-23 of both).
struct CombinerMode {
  unsigned bias = 0;   // 0 zero, 1 +half, 2 -half, 3 compare mode
  unsigned op = 0;     // arithmetic: 0 add, 1 subtract; compare: 0 greater, 1 equal
  bool clamp = false;  // 0..255 instead of -1024..1023
  unsigned scale = 0;  // arithmetic: 0 x1, 1 x2, 2 x4, 3 /2; compare: which components
  unsigned dest = 0;   // register written: 0 prev, 1-3 colour registers 0-2
};

CombinerMode DecodeCombinerMode(uint32_t word);

// Arithmetic mode: d + (+/-)lerp(a, b, c) + bias, scaled, then limited. a, b and c are
// used by their low 8 bits (c widened to 0..256), d by its full signed value.
int CombineArithmetic(int a, int b, int c, int d, const CombinerMode& mode);

// Compare mode: d + (condition ? c : 0) with c's low 8 bits, then limited; no scale.
int CombineCompare(bool condition, int c, int d, bool clamp);

// The comparison of compare mode on two operands already assembled from low 8-bit parts.
bool CompareOperands(uint32_t a, uint32_t b, unsigned op);

// The limit every combiner output goes through.
int LimitResult(int value, bool clamp);

}  // namespace hostgpu

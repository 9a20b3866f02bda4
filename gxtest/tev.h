// TEV combiner tests and the software model of one combiner channel.

#pragma once

#include "gxtest/BPMemory.h"

// The value a TEV colour combiner stage in an arithmetic mode produces for one channel.
// a, b and c are read from their low 8 bits; d keeps its sign. The result is 0..255 with
// clamp, -1024..1023 without. A bias of Compare adds nothing.
int TevCombinerExpectation(int a, int b, int c, int d, TevScale scale, TevBias bias, TevOp op,
                           bool clamp);

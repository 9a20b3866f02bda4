// TEV combiner tests and the software model of one combiner channel.

#pragma once

#include "gxtest/BPMemory.h"

// The value a TEV colour combiner stage in an arithmetic mode produces for one channel.
// a, b and c are read from their low 8 bits; d keeps its sign. The result is 0..255 with
// clamp, -1024..1023 without. A bias of Compare adds nothing.
int TevCombinerExpectation(int a, int b, int c, int d, TevScale scale, TevBias bias, TevOp op,
                           bool clamp);

// Test 1: stage 0's colour combiner against TevCombinerExpectation, and the compare mode.
void TevCombinerTest();

// Test 2: the konst colour and alpha selectors and the one-half input.
void KonstTest();

// The deviations from the combiner's rules that the diagnosis searches for beyond its named
// mistakes: rounding constants per operation and scale, Divide2 halving towards zero, the
// limits of a clamped result, the width a TEV register is sign-extended from, the compare
// operation, the konst fractions of the colour or the alpha selectors, konst selectors that
// act as others, the widening of the lerp factor, clamped results that wrap to 8 bits,
// unclamped results that wrap within fewer bits, and the channel orders of the frame buffer
// formats and of the copy, two of a stage's inputs swapped, and one stage fewer run. Which values are tried follows
// partly from the failures (a konst check that read 127 suggests a fraction or a selector that
// gives 127).
#pragma once

#include <string>
#include <vector>

#include "tools/analysis/diagnosis/checks.h"
#include "tools/analysis/diagnosis/combiner_model.h"

namespace tevclient::diagnosis {

// A failure whose check is known: what it read.
struct Reading {
  Check check;
  int measured = 0;
};

// One deviation: the fields of Deviations it sets, and the words that say it to a GPU
// developer ("an addition rounds with 127, not 128").
struct Deviation {
  enum class Field {
    Rounding, Halving, ClampLow, ClampHigh, Compare, Fraction, Selector, RegisterBits,
    Widening, ClampWraps, WrapBits, CopyOrder, Rgb8Order, Rgba6Order, Inputs, StageCount
  };
  Field field = Field::Rounding;
  std::vector<int> slots;  // the rounding slots, or the fraction or selector entries it sets
  int table = 0;           // konst: 1 the colour selectors, 2 the alpha ones, 3 both
  std::vector<int> values; // per slot; a channel order: the four channels
  std::string words;
};

// Applies `deviation` to `deviations`; false when it sets something already set.
bool apply(const Deviation& deviation, Deviations& deviations);

// The deviations worth trying on these failures.
std::vector<Deviation> deviations_to_try(const std::vector<Reading>& failures);

}  // namespace tevclient::diagnosis

// The inputs of every check of the combiner test's random phase. The program never seeds the
// console C library's rand, so each run draws the same cases: its generator is a 64-bit
// linear congruential generator started at 1 whose results are bits 32 to 62 of each new
// state, and each iteration draws scale, bias, op, clamp, a, b and c in that order.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/analysis/diagnosis/combiner_model.h"

namespace tevclient::diagnosis {

class ConsoleRand {
 public:
  int next();

 private:
  std::uint64_t state_ = 1;
};

// The cases of random iterations 0 to count - 1.
std::vector<CombinerCase> random_phase_cases(std::size_t count);

}  // namespace tevclient::diagnosis

// The console C library's rand, for working out which case an unseeded program draws: a
// 64-bit linear congruential generator (multiplier 6364136223846793005, increment 1) that
// starts at 1 and returns bits 32-62 of each new state.
#pragma once

#include <cstdint>

namespace program_test {

class ConsoleRand
{
public:
  int Next()
  {
    state_ = state_ * 6364136223846793005ull + 1;
    return static_cast<int>((state_ >> 32) & 0x7FFFFFFF);
  }

private:
  uint64_t state_ = 1;
};

}  // namespace program_test

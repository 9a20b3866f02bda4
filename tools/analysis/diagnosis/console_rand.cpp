/*
 * Turns seven draws into each combiner case, from a generator started afresh on every call, so a
 * shorter list is the beginning of a longer one.
 */
#include "tools/analysis/diagnosis/console_rand.h"

namespace tevclient::diagnosis {

int ConsoleRand::next() {
  state_ = state_ * 6364136223846793005ull + 1;
  return static_cast<int>((state_ >> 32) & 0x7FFFFFFF);
}

std::vector<CombinerCase> random_phase_cases(std::size_t count) {
  ConsoleRand rand;
  std::vector<CombinerCase> cases(count);
  for (CombinerCase& one : cases) {
    one.scale = rand.next() & 3;
    one.bias = rand.next() % 3;
    one.op = rand.next() & 1;
    one.clamp = (rand.next() & 1) != 0;
    // Maps a draw to -1024..1023; d stays 0.
    one.a = rand.next() % 2048 - 1024;
    one.b = rand.next() % 2048 - 1024;
    one.c = rand.next() % 2048 - 1024;
  }
  return cases;
}

}  // namespace tevclient::diagnosis

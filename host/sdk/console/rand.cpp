// The console C library's rand, so that an unseeded program draws the same numbers on the
// host as on the console: a 64-bit linear congruential generator started at 1, returning
// bits 32-62 of each new state. It replaces the host C library's rand in the program.
#include <atomic>
#include <cstdint>

namespace {
std::atomic<uint64_t> rand_state{1};
}

extern "C" int rand(void) {
  uint64_t x = rand_state.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    next = x * 6364136223846793005ull + 1;
  } while (!rand_state.compare_exchange_weak(x, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 32) & 0x7FFFFFFF);
}

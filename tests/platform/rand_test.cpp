// The console C library's random sequence, which the program draws from unseeded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

TEST(ConsoleRand, FirstValuesOfAnUnseededProgram) {
  // Nothing in this process draws before this test.
  const int first[] = {1481765933, 1085377743, 1270216262, 1191391529, 812669700};
  for (int want : first) EXPECT_EQ(rand(), want);

  // The generator goes on as a 64-bit LCG returning bits 32-62.
  uint64_t x = 1;
  for (int i = 0; i < 5; ++i) x = x * 6364136223846793005ull + 1;
  for (int i = 0; i < 1000; ++i) {
    x = x * 6364136223846793005ull + 1;
    ASSERT_EQ(rand(), static_cast<int>((x >> 32) & 0x7FFFFFFF)) << "value " << i + 5;
  }
}

}  // namespace

// One measurement of the combiner test as the program makes it (GXTest::GetTevOutput: two
// captures, each a test-buffer fill, a quad, a copy and a wait), against the two fills
// alone, alternating so that both see the same machine. The difference is everything a
// capture costs beyond the fill it cannot avoid, in the conditions of a full run: each fill
// pushes the GPU model's code and data out of the nearer caches.
//   capture_bench [PAIRS]   (default 4000)
#include <gccore.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gxtest/BPMemory.h"
#include "gxtest/cgx.h"
#include "gxtest/cgx_defaults.h"
#include "gxtest/util.h"

namespace {

constexpr size_t kTestBufferBytes = 640 * 528 * 4;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 4000;
  GXTest::Init();
  CGX_WaitForGpuToFinish();

  // Stage 0 adds TEV registers 1 and 2, as a random check of the combiner test does.
  auto genmode = CGXDefault<GenMode>();
  genmode.numtevstages = 0;
  auto cc = CGXDefault<TevStageCombiner::ColorCombiner>(0);
  cc.a = TevColorArg::Color0;
  cc.b = TevColorArg::Color1;
  cc.c = TevColorArg::Zero;
  cc.d = TevColorArg::Zero;
  auto ac = CGXDefault<TevStageCombiner::AlphaCombiner>(0);

  std::vector<double> fills, captures;
  int sum = 0;
  for (int i = 0; i < pairs; ++i) {
    const auto t0 = Clock::now();
    for (int pass = 0; pass < 2; ++pass) {
      std::memset(GXTest::test_buffer, 0, kTestBufferBytes);
      // The buffer escapes: neither fill may be dropped as overwritten by the next.
      asm volatile("" : : "r"(GXTest::test_buffer) : "memory");
    }
    const auto t1 = Clock::now();
    TevReg reg = CGXDefault<TevReg>(1, false);
    reg.ra.red = (i % 2047) - 1024;
    CGX_LoadBpReg(reg.ra.hex);
    CGX_LoadBpReg(reg.bg.hex);
    CGX_LoadBpReg(genmode.hex);
    CGX_LoadBpReg(cc.hex);
    CGX_LoadBpReg(ac.hex);
    sum += GXTest::GetTevOutput(genmode, cc, ac).r;
    const auto t2 = Clock::now();
    fills.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    captures.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  const double f = Median(fills), c = Median(captures);
  std::printf("two fills:        %7.2f us (median of %d)\n", f, pairs);
  std::printf("one measurement:  %7.2f us (two captures)\n", c);
  std::printf("beyond the fills: %7.2f us per capture, %.1f%% of a fill\n", (c - f) / 2,
              100 * (c - f) / f);
  return sum == 0x7FFFFFFF ? 1 : 0;
}

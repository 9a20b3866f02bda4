// One empty GPU round trip (the draw-done request, the flush and the wait for the PE finish
// interrupt) and the write-gather pipe's throughput into the command FIFO.
#include <benchmark/benchmark.h>
#include <gccore.h>
#include <malloc.h>

#include "gxtest/cgx.h"

namespace {

void StartGpu() {
  static const bool started = [] {
    CGX_Init();
    CGX_WaitForGpuToFinish();
    return true;
  }();
  (void)started;
}

void BM_EmptyRoundTrip(benchmark::State& state) {
  StartGpu();
  for (auto _ : state) CGX_WaitForGpuToFinish();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyRoundTrip)->UseRealTime();

// A round trip with a 100 x 100 EFB copy in it, the program's measurement without the draw.
void BM_CopyRoundTrip(benchmark::State& state) {
  StartGpu();
  void* dest = memalign(32, 100 * 100 * 4);
  for (auto _ : state) {
    CGX_DoEfbCopyTex(0, 0, 100, 100, 6, false, dest, false, false);
    CGX_WaitForGpuToFinish();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyRoundTrip)->UseRealTime();

// BP loads through the pipe, consumed by the GPU front end as they come.
void BM_PipeBpLoads(benchmark::State& state) {
  StartGpu();
  uint32_t i = 0;
  for (auto _ : state) {
    for (int n = 0; n < 1024; ++n) CGX_LoadBpReg(0xE2000000 | (++i & 0x7FF));
  }
  CGX_WaitForGpuToFinish();
  state.SetBytesProcessed(state.iterations() * 1024 * 5);
}
BENCHMARK(BM_PipeBpLoads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// One measurement of the program as the GPU model sees it: a full-viewport flat quad and a
// 100 x 100 RGBA8 copy, through the pipeline's entry points (the command processor's FIFO
// decoding and the wait are measured with the front end).
#include <benchmark/benchmark.h>

#include "gpu_rig.h"

namespace {

using namespace gputest;

std::vector<uint8_t> ScreenQuadBytes() {
  std::vector<uint8_t> bytes;
  const float xy[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& v : xy) {
    PutF32(bytes, v[0]);
    PutF32(bytes, v[1]);
    PutF32(bytes, 1.0f);
    PutU32(bytes, 0xFFFFFFFF);
  }
  return bytes;
}

void DrawAndCopy(benchmark::State& state, GpuRig& rig) {
  const std::vector<uint8_t> quad = ScreenQuadBytes();
  int value = 0;
  for (auto _ : state) {
    // A new input each time, as the combiner test writes new register values.
    for (uint32_t w : TevRegisterWords(1, (value++ & 0x7FF) - 1024, 3, 5, 7, false)) rig.Bp(w);
    rig.pipeline.Draw(rig.state, 0x80, 4, quad.data(), quad.size());
    rig.CopyRgba8(0, 0, 100, 100);
    benchmark::DoNotOptimize(rig.memory[1675]);
  }
}

// Stage 0 passes register 1 on; three more stages halve it, as the capture's second pass.
void SetUpCapture(GpuRig& rig) {
  rig.Bp(0x00000010 | (3u << 10));
  rig.Bp(ColorCombinerWord(0, 15, 15, 15, 2));
  rig.Bp(AlphaCombinerWord(0, 7, 7, 7, 1));
  for (unsigned s = 1; s < 4; ++s) {
    rig.Bp(ColorCombinerWord(s, 15, 15, 15, 0, 0, 0, false, 3));
    rig.Bp(AlphaCombinerWord(s, 7, 7, 7, 0, 0, 0, false, 3));
  }
}

void BM_FlatQuadAndCopy(benchmark::State& state) {
  GpuRig rig;
  DrawAndCopy(state, rig);
}
BENCHMARK(BM_FlatQuadAndCopy);

void BM_CaptureQuadAndCopy_Rgba6(benchmark::State& state) {
  GpuRig rig;
  rig.SetPixelFormat(1);
  SetUpCapture(rig);
  DrawAndCopy(state, rig);
}
BENCHMARK(BM_CaptureQuadAndCopy_Rgba6);

// The per-pixel reference path, for comparison.
void BM_CaptureQuadAndCopy_PerPixelReference(benchmark::State& state) {
  GpuRig rig(true);
  SetUpCapture(rig);
  DrawAndCopy(state, rig);
}
BENCHMARK(BM_CaptureQuadAndCopy_PerPixelReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

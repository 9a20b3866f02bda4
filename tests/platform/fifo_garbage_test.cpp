// Bad input for the GPU as a whole: random bytes, and random packets that are well formed
// but carry random registers and vertices, fed through the pipe for a bounded amount. The GPU
// must neither crash nor stop: once the stream is back in step, a wait still returns.
#include <gccore.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"
#include "platform_support.h"

namespace {

using platform_test::Bytes;
using platform_test::Feed;
namespace hooks = hostsdk::test;

// Enough NOPs to finish whatever packet garbage may have begun: the longest is a draw of
// 65535 vertices of the largest vertex (about 130 bytes).
void BackInStep() {
  const Bytes nops(9 << 20, 0);
  Feed(nops);
}

// A wait that returns proves the GPU is still reading; the first one after garbage may be
// answered by a draw-done request that the garbage itself held, so wait twice.
void ExpectGpuStillServes() {
  CGX_WaitForGpuToFinish();
  CGX_WaitForGpuToFinish();
  hooks::WaitForGpuIdle();
  SUCCEED();
}

class Garbage : public ::testing::TestWithParam<unsigned> {};

TEST_P(Garbage, RandomBytesNeitherCrashNorStopTheGpu) {
  platform_test::StartGpu();
  std::mt19937 random(GetParam());
  Bytes bytes(1 << 20);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  Feed(bytes);
  BackInStep();
  ExpectGpuStillServes();
  EXPECT_GT(hooks::ReadGpuCounters().bytes_received, bytes.size());
}

TEST_P(Garbage, RandomWellFormedPacketsNeitherCrashNorStopTheGpu) {
  platform_test::StartGpu();
  std::mt19937 random(GetParam());
  auto u32 = [&] { return static_cast<uint32_t>(random()); };
  Bytes bytes;
  for (int i = 0; i < 20000; ++i) {
    switch (random() % 5) {
      case 0:  // BP load of any register with any content, copies and draw-dones included
        platform_test::AppendBpLoad(bytes, u32());
        break;
      case 1: {  // CP load: mostly the vertex descriptor and formats of vertex format 0-7
        static const uint8_t kAddresses[] = {0x30, 0x40, 0x50, 0x60, 0x70, 0x77, 0x80, 0x90, 0xA0};
        const uint8_t address =
            (random() % 4) ? kAddresses[random() % sizeof kAddresses] : static_cast<uint8_t>(u32());
        platform_test::Append(bytes, {0x08, address});
        platform_test::AppendU32(bytes, u32());
        break;
      }
      case 2: {  // XF load of 1-16 registers anywhere, random words (floats included)
        const uint32_t count = 1 + random() % 16;
        const uint32_t address = (random() % 2) ? 0x1000 + random() % 0x60 : random() % 0x800;
        bytes.push_back(0x10);
        platform_test::AppendU32(bytes, ((count - 1) << 16) | address);
        for (uint32_t k = 0; k < count; ++k) platform_test::AppendU32(bytes, u32());
        break;
      }
      case 3: {  // a draw of any primitive and format with a few random vertices
        const uint16_t count = static_cast<uint16_t>(random() % 8);
        platform_test::Append(bytes, {static_cast<uint8_t>(0x80 | (random() % 0x40)), 0,
                                      static_cast<uint8_t>(count)});
        // The vertex size depends on the random formats; the NOPs below restore step.
        for (int k = 0; k < count * 8; ++k) platform_test::AppendU32(bytes, u32());
        break;
      }
      default:  // a few NOPs
        bytes.insert(bytes.end(), random() % 8, 0);
        break;
    }
  }
  Feed(bytes);
  BackInStep();
  ExpectGpuStillServes();
  EXPECT_GT(hooks::ReadGpuCounters().draws, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Garbage, ::testing::Values(1u, 2u, 3u));

}  // namespace

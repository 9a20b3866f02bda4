// The write-gather pipe and the command FIFO behind it: bursts, flushes, byte order and
// back-pressure.
#include <gccore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"
#include "platform_support.h"

namespace {

using platform_test::Bytes;
namespace hooks = hostsdk::test;

// Six BP loads of TEV colour register words and a NOP: 31 bytes.
Bytes ThirtyOneBytes() {
  Bytes b;
  for (uint32_t i = 0; i < 6; ++i) platform_test::AppendBpLoad(b, 0xE2000000 | (0x100 + i));
  b.push_back(0x00);
  return b;
}

TEST(WriteGather, ThirtyOneBytesStayInThePipeAndTheThirtySecondReleasesThem) {
  platform_test::StartGpu();
  platform_test::CompleteBurst();
  hooks::WaitForGpuIdle();
  hooks::StartFifoTap();
  const uint64_t received = hooks::ReadGpuCounters().bytes_received;
  const Bytes bytes = ThirtyOneBytes();

  hooks::FeedPipe(bytes.data(), bytes.size());
  hooks::WaitForGpuIdle();
  EXPECT_EQ(hooks::PipeBytesPending(), 31u);
  EXPECT_EQ(hooks::ReadGpuCounters().bytes_received, received);
  EXPECT_TRUE(hooks::TakeFifoTap().empty());

  wgPipe->U8 = 0x00;
  hooks::WaitForGpuIdle();
  EXPECT_EQ(hooks::PipeBytesPending(), 0u);
  Bytes want = bytes;
  want.push_back(0x00);
  EXPECT_EQ(hooks::TakeFifoTap(), want);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE2], 0x105u);  // the last of the six loads
}

struct FlushCase {
  const char* name;
  void (*flush)();
};

void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

class PipeFlush : public testing::TestWithParam<FlushCase> {};

TEST_P(PipeFlush, ReleasesEverythingWrittenBefore) {
  platform_test::StartGpu();
  GX_Flush();  // nothing held from earlier tests
  platform_test::CompleteBurst();
  hooks::WaitForGpuIdle();
  hooks::StartFifoTap();

  CGX_LoadBpReg(0xE4000777);
  GetParam().flush();
  hooks::WaitForGpuIdle();  // no padding: the flush alone must have pushed the load out

  EXPECT_EQ(hooks::GpuRegisters().bp[0xE4], 0x777u);
  const Bytes got = hooks::TakeFifoTap();
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), (Bytes{0x61, 0xE4, 0x00, 0x07, 0x77}));
  for (size_t i = 5; i < got.size(); ++i) EXPECT_EQ(got[i], 0x00) << i;
}

INSTANTIATE_TEST_SUITE_P(Flushes, PipeFlush,
                         testing::Values(FlushCase{"CgxForcePipelineFlush", CGX_ForcePipelineFlush},
                                         FlushCase{"GxFlush", GX_Flush}),
                         [](const testing::TestParamInfo<FlushCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PipeViews, EachStoreAppendsItsWidthMostSignificantByteFirst) {
  const Bytes got = platform_test::Capture([] {
    CGX_BeginLoadXfRegs(0x0100, 6);  // 24 bytes of payload into XF memory
    volatile WGPipe* const pipe = wgPipe;
    pipe->U8 = 0xA5;
    pipe->S8 = -2;
    pipe->U16 = 0x1234;
    pipe->S16 = -2;
    pipe->U32 = 0x89ABCDEF;
    pipe->S32 = -3;
    pipe->F32 = 1.5f;
    pipe->F32 = -0.0f;
    pipe->U16 = 0x0001;
  });
  const Bytes want{0x10, 0x00, 0x05, 0x01, 0x00,                          // head
                   0xA5, 0xFE, 0x12, 0x34, 0xFF, 0xFE, 0x89, 0xAB, 0xCD, 0xEF,
                   0xFF, 0xFF, 0xFF, 0xFD, 0x3F, 0xC0, 0x00, 0x00, 0x80, 0x00,
                   0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(got, want);
  const auto& xf = hooks::GpuRegisters().xf_mem;
  EXPECT_EQ(xf[0x100], 0xA5FE1234u);
  EXPECT_EQ(xf[0x105], 0x00000001u);
}

// 16 MiB of CP loads must arrive complete and in order, nothing lost or overwritten. A GPU
// with a thread of its own is held at a draw-done request until the writer has found the
// FIFO full; a GPU without one works whenever the writer finds the FIFO full, so the writer
// never waits.
TEST(CommandFifo, SixteenMebibytesArriveCompleteAndInOrder) {
  platform_test::StartGpu();
  platform_test::CompleteBurst();
  hooks::WaitForGpuIdle();
  const bool gpu_thread = hooks::GpuRunsOnItsOwnThread();
  const uint64_t full_waits = hooks::ReadGpuCounters().fifo_full_waits;
  if (gpu_thread) {
    hooks::SetDrawDoneHook([full_waits] {
      while (hooks::ReadGpuCounters().fifo_full_waits == full_waits) {
      }
    });
  }
  hooks::StartFifoTap();

  constexpr size_t kBytes = size_t{16} << 20;
  constexpr uint32_t kLoads = kBytes / 6;
  Bytes want;
  want.reserve(kBytes + 64);
  CGX_LoadBpReg(0x45000002);
  platform_test::AppendBpLoad(want, 0x45000002);
  for (uint32_t i = 0; i < kLoads; ++i) {
    const uint8_t address = static_cast<uint8_t>(0x20 + (i & 7));
    const uint32_t value = i * 2654435761u;
    CGX_LoadCpReg(address, value);
    want.push_back(0x08);
    want.push_back(address);
    platform_test::AppendU32(want, value);
  }
  const size_t padding = platform_test::CompleteBurst();
  want.insert(want.end(), padding, 0x00);
  hooks::WaitForGpuIdle();
  hooks::SetDrawDoneHook({});

  if (gpu_thread)
    EXPECT_GT(hooks::ReadGpuCounters().fifo_full_waits, full_waits);
  else
    EXPECT_EQ(hooks::ReadGpuCounters().fifo_full_waits, full_waits);
  const Bytes got = hooks::TakeFifoTap();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the stream differs from what was written";
  const uint32_t last = kLoads - 1;
  EXPECT_EQ(hooks::GpuRegisters().cp[0x20 + (last & 7)], last * 2654435761u);
}

}  // namespace

// The test buffer in memory: its allocation, the zero fill before every copy into it, and the
// texel the capture reads back in each pass. The reference GPU draws one colour everywhere,
// so the draw-done hook, which runs once the GPU has made a copy, plants what each check
// needs into the buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <host_test/gpu_test_hooks.h>

#include "gxtest/cgx.h"
#include "gxtest/cgx_defaults.h"
#include "gxtest/util.h"

namespace {

namespace hooks = hostsdk::test;

constexpr size_t kTestBufferSize = 1351680;  // 640 x 528 texels of RGBA8
constexpr uint8_t kOtherValue = 0xA5;

uint8_t* BufferBytes()
{
  return reinterpret_cast<uint8_t*>(GXTest::test_buffer);
}

// Offset of the first byte from `from` on that is not 0, or kTestBufferSize.
size_t FirstNonZero(size_t from)
{
  const uint8_t* bytes = BufferBytes();
  return static_cast<size_t>(
      std::find_if(bytes + from, bytes + kTestBufferSize, [](uint8_t b) { return b != 0; }) -
      bytes);
}

class TestBufferMemory : public ::testing::Test
{
protected:
  void SetUp() override
  {
    GXTest::Init();
    CGX_ForcePipelineFlush();
    hooks::WaitForGpuIdle();
  }
  void TearDown() override { hooks::SetDrawDoneHook({}); }
};

TEST_F(TestBufferMemory, IsOneAlignedBlockForACopyOfTheWholeEfb)
{
  const std::vector<hooks::MemalignCall> calls = hooks::MemalignCalls();
  ASSERT_EQ(calls.size(), 2u) << "the FIFO, then the test buffer";
  EXPECT_EQ(calls[1].block, GXTest::test_buffer);
  EXPECT_EQ(calls[1].alignment, 32u);
  EXPECT_EQ(calls[1].size, kTestBufferSize);
}

struct RectangleCase
{
  const char* name;
  int left, top, right, bottom;
  size_t copied_bytes;  // ceil(width / 4) * ceil(height / 4) * 64
};

void PrintTo(const RectangleCase& c, std::ostream* out)
{
  *out << c.name;
}

class CopyZeroFill : public TestBufferMemory, public ::testing::WithParamInterface<RectangleCase>
{
};

TEST_P(CopyZeroFill, EveryByteBeyondTheCopyReadsZero)
{
  const RectangleCase& c = GetParam();
  std::fill_n(BufferBytes(), kTestBufferSize, kOtherValue);
  GXTest::CopyToTestBuffer(c.left, c.top, c.right, c.bottom);
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(FirstNonZero(c.copied_bytes), kTestBufferSize)
      << "a byte beyond the copy's " << c.copied_bytes << " bytes was not zeroed";
}

INSTANTIATE_TEST_SUITE_P(Rectangles, CopyZeroFill,
                         ::testing::Values(RectangleCase{"konst_test_200x50", 0, 0, 199, 49, 41600},
                                           RectangleCase{"capture_100x100", 0, 0, 99, 99, 40000},
                                           RectangleCase{"one_tile", 0, 0, 3, 3, 64},
                                           RectangleCase{"away_from_the_origin_8x8", 8, 4, 15, 11,
                                                         256}),
                         [](const ::testing::TestParamInfo<RectangleCase>& info) {
                           return std::string(info.param.name);
                         });

// Stage 0 passes TEV register 1 on; the capture measures it.
GXTest::Vec4<int> CaptureStageZero()
{
  auto genmode = CGXDefault<GenMode>();
  genmode.numtevstages = 0;
  auto cc = CGXDefault<TevStageCombiner::ColorCombiner>(0);
  cc.d = TevColorArg::Color0;
  auto ac = CGXDefault<TevStageCombiner::AlphaCombiner>(0);
  ac.d = TevAlphaArg::Alpha0;
  CGX_LoadBpReg(CGXDefault<TwoTevStageOrders>(0).hex);
  CGX_LoadBpReg(genmode.hex);
  CGX_LoadBpReg(cc.hex);
  CGX_LoadBpReg(ac.hex);
  return GXTest::GetTevOutput(genmode, cc, ac);
}

constexpr size_t kCaptureCopyBytes = 40000;  // 100 x 100 texels

TEST_F(TestBufferMemory, EachCapturePassZeroesTheWholeBufferBeforeItsCopy)
{
  // After each pass's copy: which byte beyond the copy is not 0; then all of them are made
  // non-zero again, so that the next pass must clear them itself.
  std::vector<size_t> first_non_zero;
  hooks::SetDrawDoneHook([&first_non_zero] {
    first_non_zero.push_back(FirstNonZero(kCaptureCopyBytes));
    std::fill(BufferBytes() + kCaptureCopyBytes, BufferBytes() + kTestBufferSize, kOtherValue);
  });
  std::fill_n(BufferBytes(), kTestBufferSize, kOtherValue);
  CaptureStageZero();
  hooks::SetDrawDoneHook({});

  ASSERT_EQ(first_non_zero.size(), 2u) << "one wait per pass";
  EXPECT_EQ(first_non_zero[0], kTestBufferSize) << "pass 1 left a byte beyond its copy";
  EXPECT_EQ(first_non_zero[1], kTestBufferSize) << "pass 2 left a byte beyond its copy";
}

// Texel (5, 5) of the 100-wide copy: a at byte 1674, r 1675, g 1706, b 1707. Every other texel
// holds a background byte whose reading differs from the planted one in every channel and
// pass.
struct PlantedTexel
{
  uint8_t r, g, b, a;
};
constexpr PlantedTexel kPass1 = {0xFC, 0x00, 0xFC, 0x04};
constexpr PlantedTexel kPass2 = {0xFF, 0x80, 0x7F, 0x00};
constexpr uint8_t kBackground = 0x20;

TEST_F(TestBufferMemory, BothPassesReadTexelFiveFiveOfTheHundredWideCopy)
{
  int pass = 0;
  hooks::SetDrawDoneHook([&pass] {
    const PlantedTexel& texel = (pass++ == 0) ? kPass1 : kPass2;
    uint8_t* bytes = BufferBytes();
    std::fill_n(bytes, kCaptureCopyBytes, kBackground);
    bytes[1674] = texel.a;
    bytes[1675] = texel.r;
    bytes[1706] = texel.g;
    bytes[1707] = texel.b;
  });
  const GXTest::Vec4<int> result = CaptureStageZero();
  hooks::SetDrawDoneHook({});

  ASSERT_EQ(pass, 2);
  // Joined as the capture joins: 0xFC and 0xFF give -1, 0x00 and 0x80 give -1024, 0xFC and
  // 0x7F give 1023, 0x04 and 0x00 give 1.
  EXPECT_EQ(result.r, -1);
  EXPECT_EQ(result.g, -1024);
  EXPECT_EQ(result.b, 1023);
  EXPECT_EQ(result.a, 1);
}

}  // namespace

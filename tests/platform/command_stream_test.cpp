// The command layer's packets, byte for byte, as the GPU front end receives them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <ostream>
#include <string>

#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"
#include "host/main_memory.h"
#include "platform_support.h"

namespace {

using platform_test::Bytes;

// Both sides are functions, so building the table writes nothing to the pipe; the bytes are
// produced when the test runs.
struct StreamCase {
  std::string name;
  std::function<void()> write;
  std::function<Bytes()> expected;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

Bytes Zeros(size_t n) { return Bytes(n, 0x00); }

Bytes ViewportBytes() {
  // The head is the XF load command 0x10, the register count minus one (5 for six registers) and
  // the first address, 0x101A. For a viewport 201 wide and 50 high at the origin, 100.5 is 201 / 2
  // and -25 is -50 / 2. The centres 442.5 and 367 are 100.5 and 25 with 342 added, and 16777215 is
  // the largest 24-bit depth.
  Bytes b{0x10, 0x00, 0x05, 0x10, 0x1A};
  for (float f : {100.5f, -25.0f, 16777215.0f, 442.5f, 367.0f, 16777215.0f})
    platform_test::AppendF32(b, f);
  return b;
}

// Position (three floats) and colour 0 (RGBA8), both direct, in vertex format 0; then a
// draw of four quad vertices.
void WriteColouredQuad() {
  CGX_LoadCpReg(0x50, 0x2200);
  CGX_LoadCpReg(0x70, 0x40016009);
  // Volatile keeps the compiler from merging or dropping repeated stores to the same address. The
  // member chosen sets how many bytes each store sends.
  volatile WGPipe* const pipe = wgPipe;
  pipe->U8 = 0x80;
  // The count has to agree with the loop below. The parser takes 4 vertices of 16 bytes, and with
  // fewer it would swallow the next command as vertex data.
  pipe->U16 = 4;
  for (int v = 0; v < 4; ++v) {
    pipe->F32 = static_cast<float>(v);
    pipe->F32 = -1.0f;
    pipe->F32 = 1.0f;
    pipe->U32 = 0xFFFFFFFF;
  }
}

Bytes ColouredQuadBytes() {
  // Two register loads of 6 bytes and a draw head of 3 bytes, followed by 64 bytes of vertices,
  // make 79 bytes in all.
  Bytes b{0x08, 0x50, 0x00, 0x00, 0x22, 0x00, 0x08, 0x70, 0x40, 0x01, 0x60, 0x09,
          0x80, 0x00, 0x04};
  for (int v = 0; v < 4; ++v) {
    platform_test::AppendF32(b, static_cast<float>(v));
    platform_test::AppendF32(b, -1.0f);
    platform_test::AppendF32(b, 1.0f);
    platform_test::AppendU32(b, 0xFFFFFFFF);
  }
  return b;
}

// A BP load is 0x61 and one word whose top byte is the register. A CP load is 0x08, a register
// byte and a 32-bit value. An XF load head leaves the values to the caller, which is why the
// one-register case writes its own word.
const StreamCase kStreams[] = {
    {"DrawDoneRequest", [] { CGX_LoadBpReg(0x45000002); },
     [] { return Bytes{0x61, 0x45, 0x00, 0x00, 0x02}; }},
    {"CpLoadOfVertexDescriptorLow", [] { CGX_LoadCpReg(0x50, 0x2200); },
     [] { return Bytes{0x08, 0x50, 0x00, 0x00, 0x22, 0x00}; }},
    {"XfLoadOfOneRegister",
     [] {
       CGX_BeginLoadXfRegs(0x1009, 1);
       wgPipe->U32 = 1;
     },
     [] { return Bytes{0x10, 0x00, 0x00, 0x10, 0x09, 0x00, 0x00, 0x00, 0x01}; }},
    {"XfLoadHeadOfSixRegisters", [] { CGX_BeginLoadXfRegs(0x101A, 6); },
     [] { return Bytes{0x10, 0x00, 0x05, 0x10, 0x1A}; }},
    {"Viewport", [] { CGX_SetViewport(0, 0, 201, 50, 0, 1); }, ViewportBytes},
    {"PipelineFlush", [] { CGX_ForcePipelineFlush(); }, [] { return Zeros(32); }},
    {"WaitSendsRequestAndFlushOnly", [] { CGX_WaitForGpuToFinish(); },
     [] { return platform_test::Concat({{0x61, 0x45, 0x00, 0x00, 0x02}, Zeros(32)}); }},
    {"OrthographicProjectionSendsSixElementsAndType",
     [] {
       // Each element holds its own position, 1 + 4 * r + c, so a wrong pick shows in the bytes.
       // The expected 1, 4, 6, 8, 11 and 12 are the diagonal and last-column elements of the first
       // three rows.
       float m[4][4];
       for (int r = 0; r < 4; ++r)
         for (int c = 0; c < 4; ++c) m[r][c] = static_cast<float>(1 + 4 * r + c);
       CGX_LoadProjectionMatrixOrthographic(m);
     },
     [] {
       // The count field is 6 because seven registers follow: six floats and the projection type.
       Bytes b{0x10, 0x00, 0x06, 0x10, 0x20};
       for (float f : {1.0f, 4.0f, 6.0f, 8.0f, 11.0f, 12.0f}) platform_test::AppendF32(b, f);
       platform_test::AppendU32(b, 1);
       return b;
     }},
    {"DrawHeadOfFourQuadVertices", WriteColouredQuad, ColouredQuadBytes},
};

class CommandStream : public testing::TestWithParam<StreamCase> {};

TEST_P(CommandStream, ArrivesByteForByte) {
  const StreamCase& c = GetParam();
  EXPECT_EQ(platform_test::Capture(c.write), c.expected());
}

INSTANTIATE_TEST_SUITE_P(Packets, CommandStream, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           return info.param.name;
                         });

TEST(CommandStreamDraw, GpuParsesTheQuadAndStaysInStep) {
  // The comma operator starts the GPU before the counter is read. The count is compared as a
  // difference because earlier tests may have drawn already.
  const uint64_t draws = (platform_test::StartGpu(), hostsdk::test::ReadGpuCounters().draws);
  platform_test::Capture([] {
    WriteColouredQuad();
    // This load follows the vertices directly. It reaches register 0xF3 intact only if the parser
    // consumed exactly the vertex bytes before it.
    CGX_LoadBpReg(0xF3123456);
  });
  EXPECT_EQ(hostsdk::test::ReadGpuCounters().draws, draws + 1);
  EXPECT_EQ(hostsdk::test::GpuRegisters().bp[0xF3], 0x123456u);
}

// --- EFB copies ------------------------------------------------------------------------

struct CopyCase {
  const char* name;
  u16 left, top, width, height;
  u8 format;
  bool intensity, scale_down, clear;
  uint32_t top_left, size, stride, trigger, invalidated;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// Size words hold height - 1 above bit 10 and width - 1 below: 100 by 100 gives 99 * 1024 + 99 =
// 0x18C63. Format 6 uses 64 bytes per 4 by 4 tile, so 200 by 50 needs 50 * 13 tiles, or 41600
// bytes, and 5 by 9 needs 2 * 3 tiles, or 384. A left edge of 1025 is cut to 1. Format 11 is
// binary 1011, which rotates to 0111 and gives 0x38 in the trigger word.
const CopyCase kCopies[] = {
    {"Rgba8_100x100", 0, 0, 100, 100, 6, false, false, false,
     0x49000000, 0x4A018C63, 0x4D000032, 0x52000063, 40000},
    {"Rgba8_200x50", 0, 0, 200, 50, 6, false, false, false,
     0x49000000, 0x4A00C4C7, 0x4D000064, 0x52000063, 41600},
    {"ClearSetsBit11", 0, 0, 100, 100, 6, false, false, true,
     0x49000000, 0x4A018C63, 0x4D000032, 0x52000863, 40000},
    {"ScaleDownSetsBit9", 0, 0, 100, 100, 6, false, true, false,
     0x49000000, 0x4A018C63, 0x4D000032, 0x52000263, 40000},
    {"IntensitySetsBit15", 0, 0, 100, 100, 6, true, false, false,
     0x49000000, 0x4A018C63, 0x4D000032, 0x52008063, 40000},
    // Coordinates are cut to 10 bits; the format is sent rotated left by one bit.
    {"WideFieldsAreCut", 1025, 7, 1, 1, 11, false, false, false,
     0x49001C01, 0x4A000000, 0x4D000002, 0x5200003B, 64},
    {"OddSizeRoundsUpToTiles", 3, 2, 5, 9, 6, false, false, false,
     0x49000803, 0x4A002004, 0x4D000004, 0x52000063, 384},
};

class EfbCopyStream : public testing::TestWithParam<CopyCase> {};

TEST_P(EfbCopyStream, WritesFiveBpLoadsAndInvalidatesTheTexture) {
  const CopyCase& c = GetParam();
  platform_test::StartGpu();
  // The address word drops the low 5 bits, so the buffer must be aligned to 32 bytes. Its 64 KiB
  // cover the largest copy in the table, 41600 bytes.
  void* dest = memalign(32, 64 * 1024);
  const uint32_t address_word = 0x4B000000 | (hostsdk::PhysicalAddress(dest) >> 5);

  const Bytes got = platform_test::Capture([&] {
    CGX_DoEfbCopyTex(c.left, c.top, c.width, c.height, c.format, c.intensity, dest,
                     c.scale_down, c.clear);
  });

  Bytes want;
  // The address word is computed at run time because it depends on the allocation; it has to come
  // fourth, before the trigger.
  for (uint32_t word : {c.top_left, c.size, c.stride, address_word, c.trigger})
    platform_test::AppendBpLoad(want, word);
  EXPECT_EQ(got, want);
  const hostsdk::test::CacheRange invalidated = hostsdk::test::LastDataCacheInvalidation();
  EXPECT_EQ(invalidated.address, dest);
  EXPECT_EQ(invalidated.length, c.invalidated);
}

INSTANTIATE_TEST_SUITE_P(Copies, EfbCopyStream, testing::ValuesIn(kCopies),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(EfbCopyAddress, CachedAndUncachedViewsGiveTheSameAddressWord) {
  platform_test::StartGpu();
  void* cached = memalign(32, 4096);
  void* uncached = hostsdk::UncachedMirror(cached);
  // If both views were the same pointer, the comparison below would prove nothing.
  ASSERT_NE(cached, uncached);
  auto address_load = [](void* dest) {
    const Bytes b = platform_test::Capture(
        [&] { CGX_DoEfbCopyTex(0, 0, 4, 4, 6, false, dest, false, false); });
    // Each BP load is 5 bytes long, so the fourth one takes bytes 15 to 19.
    return Bytes(b.begin() + 15, b.begin() + 20);  // the fourth BP load
  };
  const Bytes via_cached = address_load(cached);
  const Bytes via_uncached = address_load(uncached);
  EXPECT_EQ(via_cached, via_uncached);
  Bytes want;
  platform_test::AppendBpLoad(want, 0x4B000000 | (hostsdk::PhysicalAddress(cached) >> 5));
  EXPECT_EQ(via_cached, want);
  // A zero address would let the comparisons above pass even if the address bits were lost.
  EXPECT_NE(hostsdk::PhysicalAddress(cached) >> 5, 0u);
}

}  // namespace

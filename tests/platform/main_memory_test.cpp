// The emulated main memory: memalign, the cached view and its uncached mirror, and the
// GPU reaching the same bytes through either.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>

#include "gxtest/cgx.h"
#include "host/main_memory.h"
#include "platform_support.h"

namespace {

// The alignment of both views, 512 MiB or 2^29, so the low 29 bits of a pointer into either view
// are its offset from the base.
constexpr uintptr_t kWindow = uintptr_t{512} << 20;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(MainMemory, ViewsAreWholeWindowsOfTheSamePages) {
  const hostsdk::MainMemoryWindow& w = hostsdk::MainMemory();
  EXPECT_GE(w.size, size_t{24} << 20);
  EXPECT_EQ(Address(w.cached) % kWindow, 0u);
  EXPECT_EQ(Address(w.uncached) % kWindow, 0u);
  EXPECT_NE(w.cached, w.uncached);
}

TEST(MainMemory, MemalignAlignsAndNeverOverlaps) {
  const hostsdk::MainMemoryWindow& w = hostsdk::MainMemory();
  auto* a = static_cast<uint8_t*>(memalign(32, 100));
  auto* b = static_cast<uint8_t*>(memalign(4096, 10));
  auto* c = static_cast<uint8_t*>(memalign(32, 262144));
  for (uint8_t* p : {a, b, c}) {
    ASSERT_NE(p, nullptr);
    EXPECT_GE(p, w.cached);
    EXPECT_LT(p, w.cached + w.size);
  }
  EXPECT_EQ(Address(a) % 32, 0u);
  EXPECT_EQ(Address(b) % 4096, 0u);
  // These two checks look in one direction only, so they also need memalign to hand out rising
  // addresses: a block placed below the previous one fails here even without an overlap.
  EXPECT_GE(b, a + 100);
  EXPECT_GE(c, b + 10);
  EXPECT_EQ(memalign(32, w.size), nullptr) << "more than the whole memory";
}

TEST(MainMemory, MirrorSharesBytesAndTheEfbAddressWord) {
  auto* cached = static_cast<uint8_t*>(memalign(32, 256));
  auto* uncached = static_cast<uint8_t*>(hostsdk::UncachedMirror(cached));
  std::memset(cached, 0x5A, 256);
  EXPECT_EQ(uncached[17], 0x5A);
  uncached[3] = 0xC3;
  EXPECT_EQ(cached[3], 0xC3);
  EXPECT_EQ(hostsdk::CachedView(uncached), cached);

  const uint32_t physical = hostsdk::PhysicalAddress(cached);
  EXPECT_EQ(hostsdk::PhysicalAddress(uncached), physical);
  // Shifting by 5 and keeping 24 bits leaves bits 5 to 28, the offset within a window in units of
  // 32 bytes. An offset of 0x1240 gives 0x92 through either view, because each base is a multiple
  // of 2^29.
  EXPECT_EQ((Address(cached) >> 5) & 0xFFFFFF, physical >> 5);
  EXPECT_EQ((Address(uncached) >> 5) & 0xFFFFFF, physical >> 5);
  EXPECT_EQ(hostsdk::ResolvePhysical(physical, 256), cached);
  // The range starts inside the memory, but its last 16 bytes lie past the end; the whole range
  // has to fit, not just its start.
  EXPECT_EQ(hostsdk::ResolvePhysical(static_cast<uint32_t>(hostsdk::MainMemory().size) - 16, 32),
            nullptr);
}

// Two copies of the same EFB rectangle, one named by a cached pointer and one by an uncached
// mirror: the GPU writes the same bytes to where each points.
TEST(MainMemory, GpuCopiesThroughEitherViewToTheSameBytes) {
  platform_test::StartGpu();
  constexpr uint32_t kSize = 8 * 8 * 4;
  auto* first = static_cast<uint8_t*>(memalign(32, kSize));
  auto* second = static_cast<uint8_t*>(memalign(32, kSize));
  // The fills differ so that a byte neither copy writes stays 0xAA in one buffer and 0x55 in the
  // other, and the comparison fails.
  std::memset(first, 0xAA, kSize);
  std::memset(second, 0x55, kSize);

  CGX_DoEfbCopyTex(0, 0, 8, 8, 6, false, first, false, false);
  CGX_DoEfbCopyTex(0, 0, 8, 8, 6, false, hostsdk::UncachedMirror(second), false, false);
  CGX_WaitForGpuToFinish();

  EXPECT_EQ(std::memcmp(first, second, kSize), 0);
  EXPECT_NE(first[0], 0xAA);
  EXPECT_NE(second[0], 0x55);
}

}  // namespace

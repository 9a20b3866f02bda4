// Waits against a GPU that runs on a thread of its own, concurrently with the CPU: the GPU
// finishing while the waiting thread sleeps, and many waits with random GPU-side delays that
// must neither hang nor return early. Linked only into the tests whose GPU has its own thread.
#include <gccore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"
#include "platform_support.h"

namespace {

namespace hooks = hostsdk::test;

class WaitOnGpuThread : public testing::Test {
 protected:
  void SetUp() override {
    platform_test::StartGpu();
    ASSERT_TRUE(hooks::GpuRunsOnItsOwnThread());
    platform_test::CompleteBurst();
    hooks::WaitForGpuIdle();
  }
  void TearDown() override { hooks::SetDrawDoneHook({}); }
};

TEST_F(WaitOnGpuThread, GpuFinishingWhileTheThreadSleepsWakesIt) {
  const uint64_t sleeps = hooks::ThreadSleepCount();
  hooks::SetDrawDoneHook([sleeps] {
    while (hooks::ThreadSleepCount() == sleeps) std::this_thread::yield();
  });
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(hooks::ThreadSleepCount(), sleeps + 1);
}

// The GPU counts each draw-done request before raising its interrupt; after the n-th wait
// the count must be exactly n. Delays on the GPU side land the interrupt before the brief
// enable, between it and the sleep, and during the sleep.
TEST_F(WaitOnGpuThread, HundredThousandWaitsWithRandomGpuDelaysNeverHangNorReturnEarly) {
  std::atomic<uint64_t> reached{0};
  std::atomic<bool> on_another_thread{true};
  const std::thread::id waiting_thread = std::this_thread::get_id();
  const uint64_t sleeps = hooks::ThreadSleepCount();
  std::minstd_rand gpu_random(12345);
  hooks::SetDrawDoneHook([&] {
    if (std::this_thread::get_id() == waiting_thread) on_another_thread = false;
    const unsigned r = gpu_random() % 100;
    if (r < 40) {
      // no delay
    } else if (r < 85) {
      for (unsigned spin = 0; spin < r * 20; ++spin) asm volatile("" ::: "memory");
    } else if (r < 99) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    reached.fetch_add(1, std::memory_order_seq_cst);
  });

  std::minstd_rand cpu_random(54321);
  constexpr uint64_t kWaits = 100000;
  uint64_t early = 0;
  for (uint64_t n = 1; n <= kWaits; ++n) {
    if (cpu_random() % 4 == 0) CGX_LoadBpReg(0xE6000000 | static_cast<uint32_t>(n & 0x7FF));
    CGX_WaitForGpuToFinish();
    if (reached.load(std::memory_order_seq_cst) != n) ++early;
  }
  EXPECT_EQ(early, 0u);
  EXPECT_EQ(reached.load(), kWaits);
  // Real concurrency: the GPU worked elsewhere, and some waits had to sleep for it.
  EXPECT_TRUE(on_another_thread.load());
  EXPECT_GT(hooks::ThreadSleepCount(), sleeps);
}

}  // namespace

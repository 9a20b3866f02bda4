// CGX_WaitForGpuToFinish and the interrupt path behind it: the PE finish interrupt taken by
// the brief enable, the GPU finishing while the thread sleeps, and many waits with random
// GPU-side delays that must neither hang nor return early.
#include <gccore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "gxtest/cgx.h"
#include "host/gpu_test_hooks.h"
#include "host/pe_window.h"
#include "platform_support.h"

namespace {

namespace hooks = hostsdk::test;

constexpr uint16_t kFinishStatus = 0x0008;

class Wait : public testing::Test {
 protected:
  void SetUp() override {
    platform_test::StartGpu();
    platform_test::CompleteBurst();
    hooks::WaitForGpuIdle();
  }
  void TearDown() override {
    hooks::SetDrawDoneHook({});
    hooks::SetSynchronousPipe(false);
  }
};

TEST_F(Wait, ReturnsOnceTheGpuHasReachedTheRequest) {
  const uint64_t done = hooks::ReadGpuCounters().draw_dones;
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(hooks::ReadGpuCounters().draw_dones, done + 1);
  EXPECT_EQ(hostsdk::PeRegisterRead(5) & kFinishStatus, 0) << "the handler acknowledges";
}

TEST_F(Wait, InterruptPendingBeforeTheBriefEnableIsTakenWithoutSleeping) {
  // Each burst waits until the GPU has handled it, so the finish interrupt is pending by the
  // time the wait enables interrupts for a moment.
  hooks::SetSynchronousPipe(true);
  const uint64_t sleeps = hooks::ThreadSleepCount();
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(hooks::ThreadSleepCount(), sleeps);
}

TEST_F(Wait, GpuFinishingWhileTheThreadSleepsWakesIt) {
  const uint64_t sleeps = hooks::ThreadSleepCount();
  hooks::SetDrawDoneHook([sleeps] {
    while (hooks::ThreadSleepCount() == sleeps) std::this_thread::yield();
  });
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(hooks::ThreadSleepCount(), sleeps + 1);
}

TEST_F(Wait, WorksWhenTheCallerHasInterruptsDisabled) {
  const u32 level = IRQ_Disable();
  ASSERT_NE(level, 0u);
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(IRQ_Disable(), 0u) << "interrupts are still disabled after the wait";
  IRQ_Restore(level);
}

TEST_F(Wait, DisabledInterruptsKeepTheHandlerOutUntilRestored) {
  const u32 level = IRQ_Disable();
  CGX_LoadBpReg(0x45000002);
  CGX_ForcePipelineFlush();
  hooks::WaitForGpuIdle();
  // The GPU has raised the interrupt, but nothing may acknowledge it yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_NE(hostsdk::PeRegisterRead(5) & kFinishStatus, 0);
  IRQ_Restore(level);  // taken on the spot
  EXPECT_EQ(hostsdk::PeRegisterRead(5) & kFinishStatus, 0);
}

// The GPU counts each draw-done request before raising its interrupt; after the n-th wait
// the count must be exactly n. Delays on the GPU side land the interrupt before the brief
// enable, between it and the sleep, and during the sleep.
TEST_F(Wait, HundredThousandWaitsWithRandomGpuDelaysNeverHangNorReturnEarly) {
  std::atomic<uint64_t> reached{0};
  std::minstd_rand gpu_random(12345);
  hooks::SetDrawDoneHook([&] {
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
}

}  // namespace

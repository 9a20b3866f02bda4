// Waits against a GPU that runs on a thread of its own, concurrently with the CPU: the GPU
// finishing while the waiting thread sleeps, many waits with random GPU-side delays that
// must neither hang nor return early, and the pipe's bursts reaching the GPU gathered, where
// the CPU waits or looks at the PE registers. Linked only into the tests whose GPU has its
// own thread.
#include <gccore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "gxtest/cgx.h"
#include "host/pe_window.h"
#include "host_test/gpu_test_hooks.h"
#include "platform_support.h"

namespace {

namespace hooks = hostsdk::test;
using Clock = std::chrono::steady_clock;

// Whether the GPU's front end takes more than `received` bytes within a second.
bool GpuTakesMoreThan(uint64_t received) {
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(1);
  while (hooks::ReadGpuCounters().bytes_received == received) {
    if (Clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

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

// The pipe's bursts wait in the stand-in until the CPU waits for the GPU or looks at its PE
// registers, and then reach the GPU's thread in one hand-over: its thread is not woken for
// every burst. Whole bursts, so that nothing stays in the gather buffer.
class GatheredBursts : public WaitOnGpuThread, public testing::WithParamInterface<const char*> {};

TEST_P(GatheredBursts, ReachTheGpuThreadOnlyWhenTheCpuLooksForIt) {
  const uint64_t received = hooks::ReadGpuCounters().bytes_received;
  for (uint32_t i = 0; i < 64; ++i) CGX_LoadBpReg(0xE6000000 | i);  // 320 bytes, 10 bursts
  platform_test::CompleteBurst();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(hooks::ReadGpuCounters().bytes_received, received) << "handed on burst by burst";
  const std::string way = GetParam();
  if (way == "PeRead") {
    hostsdk::PeRegisterRead(7);
  } else if (way == "PeWrite") {
    hostsdk::PeRegisterWrite(7, 0);
  } else {
    CGX_WaitForGpuToFinish();
  }
  EXPECT_TRUE(GpuTakesMoreThan(received));
  hooks::WaitForGpuIdle();
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE6], 63u);
}

INSTANTIATE_TEST_SUITE_P(Ways, GatheredBursts, testing::Values("Wait", "PeRead", "PeWrite"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param);
                         });

// More than the stand-in gathers (2 KiB) reaches the GPU while the CPU is still writing.
TEST_F(WaitOnGpuThread, BurstsBeyondWhatTheStandInGathersGoOnAtOnce) {
  const uint64_t received = hooks::ReadGpuCounters().bytes_received;
  for (uint32_t i = 0; i < 1024; ++i) CGX_LoadBpReg(0xE6000000 | i);  // 5 KiB
  EXPECT_TRUE(GpuTakesMoreThan(received + 2048 - 1));
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE6], 1023u);
}

}  // namespace

// A wait for the GPU while the commands sent end inside a packet: the GPU waits for the rest
// of that packet and never reaches the wait's draw-done request. The wait goes on, as on the
// console, but says so once on standard error. A wait that is long for other reasons (a busy
// GPU, a thread queue nobody wakes) says nothing.
#include <gccore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"
#include "platform_support.h"

namespace {

using namespace std::chrono_literals;
namespace hooks = hostsdk::test;

constexpr auto kReportDelay = 100ms;

// An XF load of 65536 words to addresses that hold nothing (0x2000 on): 5 bytes of header,
// then 256 KiB of payload that swallow whatever follows. (Constant data: the waiting thread
// still runs while the process exits.)
constexpr uint8_t kLongXfLoadHeader[] = {0x10, 0xFF, 0xFF, 0x20, 0x00};

TEST(GpuStall, AWaitBehindATruncatedPacketSaysSoOnceAndGoesOn) {
  GTEST_FLAG_SET(death_test_style, platform_test::kDeathTestStyle);
  EXPECT_EXIT(
      {
        platform_test::StartGpu();
        platform_test::CompleteBurst();
        hooks::WaitForGpuIdle();
        hooks::SetGpuStallReportDelay(kReportDelay);
        // Only this thread writes the pipe; the wait's draw-done request ends up inside the
        // XF load.
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
          hooks::FeedPipe(kLongXfLoadHeader, sizeof kLongXfLoadHeader);
          CGX_WaitForGpuToFinish();
          returned = true;
        });
        std::this_thread::sleep_for(10 * kReportDelay);
        waiter.detach();
        // The waiter still waits: end without running the globals' destructors under it.
        std::_Exit(returned ? 1 : 0);
      },
      testing::ExitedWithCode(0),
      // All that was written on standard error: the line that names the GPU as it starts,
      // then one line, which names the packet.
      "^tevtest: GPU: reference GPU \\(built in\\)\n"
      "GPU: stalled for 0\\.1 s inside an incomplete packet \\(command 0x10 at FIFO offset "
      "0x[0-9A-F]{5}\\): it waits for the rest of it, so this wait for the GPU does not end\n$");
}

class LongWait : public testing::Test {
 protected:
  void SetUp() override {
    platform_test::StartGpu();
    platform_test::CompleteBurst();
    hooks::WaitForGpuIdle();
    hooks::SetGpuStallReportDelay(kReportDelay);
  }
  void TearDown() override {
    hooks::SetDrawDoneHook({});
    hooks::SetGpuStallReportDelay(10s);
  }
};

TEST_F(LongWait, ForABusyGpuSaysNothing) {
  hooks::SetDrawDoneHook([] { std::this_thread::sleep_for(5 * kReportDelay); });
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  CGX_WaitForGpuToFinish();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GE(waited, 5 * kReportDelay);
}

TEST_F(LongWait, OnAQueueWhileTheGpuIsIdleSaysNothing) {
  lwpq_t queue;
  ASSERT_EQ(LWP_InitQueue(&queue), 0);
  testing::internal::CaptureStderr();
  const uint64_t sleeps = hooks::ThreadSleepCount();
  std::thread sleeper([queue] { LWP_ThreadSleep(queue); });
  while (hooks::ThreadSleepCount() == sleeps) std::this_thread::yield();
  std::this_thread::sleep_for(5 * kReportDelay);
  LWP_ThreadBroadcast(queue);
  sleeper.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

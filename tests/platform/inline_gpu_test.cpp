// The GPU working on the thread that writes the pipe, as the program runs: every burst is
// decoded and executed as it enters the FIFO, a packet split between bursts waits for its
// last byte, and the finish interrupt is taken by the writing thread itself — at its brief
// enable inside a wait, or right after the burst when interrupts are on — so that a wait
// never sleeps. Linked only into the tests whose GPU has no thread of its own.
#include <gccore.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gxtest/cgx.h"
#include "host/gpu_test_hooks.h"
#include "host/pe_window.h"
#include "platform_support.h"

namespace {

namespace hooks = hostsdk::test;

constexpr uint16_t kFinishStatus = 0x0008;

// Wraps the command layer's finish handler, noting each call and the thread it ran on.
struct HandlerRecorder {
  HandlerRecorder() { previous = IRQ_Request(IRQ_PI_PEFINISH, &Record, nullptr); }
  ~HandlerRecorder() { IRQ_Request(IRQ_PI_PEFINISH, previous, nullptr); }

  static void Record(u32 irq, void* ctx) {
    ++calls;
    thread = std::this_thread::get_id();
    previous(irq, ctx);
  }

  static inline raw_irq_handler_t previous = nullptr;
  static inline int calls = 0;
  static inline std::thread::id thread;
};

class InlineGpu : public testing::Test {
 protected:
  void SetUp() override {
    platform_test::StartGpu();
    ASSERT_FALSE(hooks::GpuRunsOnItsOwnThread());
    platform_test::CompleteBurst();
    HandlerRecorder::calls = 0;
  }
  void TearDown() override { hooks::SetDrawDoneHook({}); }
};

TEST_F(InlineGpu, EachBurstIsExecutedBeforeThePipeStoreReturns) {
  CGX_LoadBpReg(0xE3000000);
  platform_test::CompleteBurst();
  ASSERT_EQ(hooks::PipeBytesPending(), 0u);
  // Bytes 30 and 31 of a burst open a BP load; its last three bytes go with the next burst.
  const platform_test::Bytes nops(30, 0x00);
  hooks::FeedPipe(nops.data(), nops.size());
  CGX_LoadBpReg(0xE3000ABC);
  EXPECT_EQ(hooks::PipeBytesPending(), 3u);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE3], 0u) << "executed before its last byte arrived";
  hooks::FeedPipe(nops.data(), 29);
  EXPECT_EQ(hooks::PipeBytesPending(), 0u);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE3], 0xABCu);
}

TEST_F(InlineGpu, FinishInterruptWaitsForTheWritingThreadToEnableInterrupts) {
  HandlerRecorder recorder;
  const u32 level = IRQ_Disable();
  CGX_LoadBpReg(0x45000002);
  CGX_ForcePipelineFlush();
  // The GPU has reached the request, and nothing has taken its interrupt.
  EXPECT_NE(hostsdk::PeRegisterRead(5) & kFinishStatus, 0);
  EXPECT_EQ(HandlerRecorder::calls, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(HandlerRecorder::calls, 0) << "another thread took it";
  IRQ_Restore(level);
  EXPECT_EQ(HandlerRecorder::calls, 1);
  EXPECT_EQ(HandlerRecorder::thread, std::this_thread::get_id());
  EXPECT_EQ(hostsdk::PeRegisterRead(5) & kFinishStatus, 0);
}

TEST_F(InlineGpu, WithInterruptsEnabledTheWriterTakesTheInterruptAfterTheBurst) {
  HandlerRecorder recorder;
  CGX_LoadBpReg(0x45000002);
  CGX_ForcePipelineFlush();
  EXPECT_EQ(HandlerRecorder::calls, 1);
  EXPECT_EQ(HandlerRecorder::thread, std::this_thread::get_id());
  EXPECT_EQ(hostsdk::PeRegisterRead(5) & kFinishStatus, 0);
}

TEST_F(InlineGpu, WaitsTakeTheInterruptAtTheBriefEnableAndNeverSleep) {
  HandlerRecorder recorder;
  std::thread::id hook_thread;
  hooks::SetDrawDoneHook([&] { hook_thread = std::this_thread::get_id(); });
  const uint64_t sleeps = hooks::ThreadSleepCount();
  const uint64_t done = hooks::ReadGpuCounters().draw_dones;
  for (int i = 0; i < 1000; ++i) {
    CGX_LoadBpReg(0xE6000000 | static_cast<uint32_t>(i));
    CGX_WaitForGpuToFinish();
  }
  EXPECT_EQ(hooks::ReadGpuCounters().draw_dones, done + 1000);
  EXPECT_EQ(HandlerRecorder::calls, 1000);
  EXPECT_EQ(HandlerRecorder::thread, std::this_thread::get_id());
  EXPECT_EQ(hook_thread, std::this_thread::get_id());
  EXPECT_EQ(hooks::ThreadSleepCount(), sleeps);
}

TEST_F(InlineGpu, WaitWithInterruptsDisabledByTheCallerStillReturns) {
  // The brief enable does nothing then; the wait sleeps, and the sleep lets the pending
  // interrupt in, as switching threads does on the console.
  HandlerRecorder recorder;
  const u32 level = IRQ_Disable();
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(HandlerRecorder::calls, 1);
  EXPECT_EQ(IRQ_Disable(), 0u) << "interrupts are still disabled after the wait";
  IRQ_Restore(level);
}

}  // namespace

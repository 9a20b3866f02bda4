// A GPU without a thread of its own, as the program runs: what reaches the FIFO waits there
// until a CPU thread waits for the GPU — by sleeping in LWP_ThreadSleep, by finding the FIFO
// full, by reading the PE registers — and then runs on that thread, whose interrupts its
// finish interrupt belongs to. A wait therefore sleeps once and is woken by the interrupt it
// takes in its sleep. A synchronous pipe executes every burst before the store returns.
// Linked only into the tests whose GPU has no thread of its own.
#include <gccore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"
#include "host/pe_window.h"
#include "platform_support.h"

namespace {

namespace hooks = hostsdk::test;
using platform_test::Bytes;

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
    hooks::WaitForGpuIdle();
    HandlerRecorder::calls = 0;
  }
  void TearDown() override {
    hooks::SetDrawDoneHook({});
    hooks::SetSynchronousPipe(false);
  }
};

TEST_F(InlineGpu, CommandsWaitInTheFifoUntilAThreadWaitsForTheGpu) {
  const uint64_t received = hooks::ReadGpuCounters().bytes_received;
  CGX_LoadBpReg(0xE3000ABC);
  CGX_ForcePipelineFlush();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(hooks::ReadGpuCounters().bytes_received, received) << "the GPU ran by itself";
  CGX_WaitForGpuToFinish();
  EXPECT_GT(hooks::ReadGpuCounters().bytes_received, received);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE3], 0xABCu);
}

TEST_F(InlineGpu, EachWaitSleepsOnceAndTakesItsInterruptInTheSleep) {
  HandlerRecorder recorder;
  std::thread::id hook_thread;
  hooks::SetDrawDoneHook([&] { hook_thread = std::this_thread::get_id(); });
  const uint64_t sleeps = hooks::ThreadSleepCount();
  const uint64_t done = hooks::ReadGpuCounters().draw_dones;
  for (int i = 0; i < 1000; ++i) {
    CGX_LoadBpReg(0xE6000000 | static_cast<uint32_t>(i));
    CGX_WaitForGpuToFinish();
    ASSERT_EQ(HandlerRecorder::calls, i + 1) << "the wait returned before its interrupt";
  }
  EXPECT_EQ(hooks::ReadGpuCounters().draw_dones, done + 1000);
  EXPECT_EQ(HandlerRecorder::thread, std::this_thread::get_id());
  EXPECT_EQ(hook_thread, std::this_thread::get_id());
  EXPECT_EQ(hooks::ThreadSleepCount(), sleeps + 1000);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE6], 999u);
}

TEST_F(InlineGpu, ReadingThePeRegistersLetsTheGpuCatchUpButNotTheHandlerIn) {
  HandlerRecorder recorder;
  const u32 level = IRQ_Disable();
  CGX_LoadBpReg(0x45000002);
  CGX_ForcePipelineFlush();
  EXPECT_NE(hostsdk::PeRegisterRead(5) & kFinishStatus, 0) << "the GPU has not reached it";
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(HandlerRecorder::calls, 0) << "taken while interrupts were disabled";
  IRQ_Restore(level);
  EXPECT_EQ(HandlerRecorder::calls, 1);
  EXPECT_EQ(HandlerRecorder::thread, std::this_thread::get_id());
  EXPECT_EQ(hostsdk::PeRegisterRead(5) & kFinishStatus, 0);
}

TEST_F(InlineGpu, AWriterThatFindsTheFifoFullLetsTheGpuWorkInsteadOfWaiting) {
  const hooks::GpuCounters before = hooks::ReadGpuCounters();
  // 320 KiB of CP loads, more than the 256 KiB ring holds, and no wait.
  for (uint32_t i = 0; i < 320 * 1024 / 6; ++i) CGX_LoadCpReg(0x20, i);
  const hooks::GpuCounters after = hooks::ReadGpuCounters();
  EXPECT_GE(after.bytes_received - before.bytes_received, 64u * 1024);
  EXPECT_EQ(after.fifo_full_waits, before.fifo_full_waits);
  platform_test::CompleteBurst();
  hooks::WaitForGpuIdle();
  EXPECT_EQ(hooks::GpuRegisters().cp[0x20], 320u * 1024 / 6 - 1);
}

TEST_F(InlineGpu, ASynchronousPipeExecutesEachBurstBeforeTheStoreReturns) {
  hooks::SetSynchronousPipe(true);
  CGX_LoadBpReg(0xE3000000);
  platform_test::CompleteBurst();
  ASSERT_EQ(hooks::PipeBytesPending(), 0u);
  // Bytes 30 and 31 of a burst open a BP load; its last three bytes go with the next burst.
  const Bytes nops(30, 0x00);
  hooks::FeedPipe(nops.data(), nops.size());
  CGX_LoadBpReg(0xE3000ABC);
  EXPECT_EQ(hooks::PipeBytesPending(), 3u);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE3], 0u) << "executed before its last byte arrived";
  hooks::FeedPipe(nops.data(), 29);
  EXPECT_EQ(hooks::PipeBytesPending(), 0u);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE3], 0xABCu);
}

TEST_F(InlineGpu, WithASynchronousPipeAndInterruptsOnTheWriterTakesTheInterruptAfterTheBurst) {
  HandlerRecorder recorder;
  hooks::SetSynchronousPipe(true);
  CGX_LoadBpReg(0x45000002);
  CGX_ForcePipelineFlush();
  EXPECT_EQ(HandlerRecorder::calls, 1);
  EXPECT_EQ(HandlerRecorder::thread, std::this_thread::get_id());
  EXPECT_EQ(hostsdk::PeRegisterRead(5) & kFinishStatus, 0);
}

TEST_F(InlineGpu, TheWritersInterruptIsNotTakenByAnAwakeDispatcher) {
  // Another thread keeps ringing the interrupt dispatcher, so that it is awake and looking
  // whenever the writer's burst raises the finish interrupt; the writer must still take it.
  HandlerRecorder recorder;
  hooks::SetSynchronousPipe(true);
  std::atomic<bool> stop{false};
  std::thread ringer([&] {
    while (!stop.load(std::memory_order_relaxed)) __UnmaskIrq(IRQMASK(IRQ_PI_PEFINISH));
  });
  int foreign = 0;
  for (int i = 0; i < 2000; ++i) {
    CGX_LoadBpReg(0x45000002);
    CGX_ForcePipelineFlush();
    if (HandlerRecorder::thread != std::this_thread::get_id()) ++foreign;
    HandlerRecorder::thread = {};
  }
  stop = true;
  ringer.join();
  EXPECT_EQ(HandlerRecorder::calls, 2000);
  EXPECT_EQ(foreign, 0) << "taken on another thread";
}

TEST_F(InlineGpu, WaitWithInterruptsDisabledByTheCallerStillReturns) {
  // The brief enable does nothing then; the sleep lets the GPU work and its interrupt in, as
  // switching threads does on the console.
  HandlerRecorder recorder;
  const u32 level = IRQ_Disable();
  CGX_WaitForGpuToFinish();
  EXPECT_EQ(HandlerRecorder::calls, 1);
  EXPECT_EQ(IRQ_Disable(), 0u) << "interrupts are still disabled after the wait";
  IRQ_Restore(level);
}

}  // namespace

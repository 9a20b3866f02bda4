// CGX_WaitForGpuToFinish and the interrupt path behind it, wherever the GPU works: the wait
// returns once the request is reached, the PE finish interrupt is taken by the brief enable,
// disabled interrupts keep the handler out, and a PE write that raises a line brings its
// handler in with no thread waiting. (gpu_thread_test.cpp adds the cases that need
// a GPU running concurrently.)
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

// Whether PE register 5's finish status is `set`, looked at until it is or the time is up.
bool FinishStatusBecomes(bool set) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (((hostsdk::PeRegisterRead(5) & kFinishStatus) != 0) != set) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Counts the calls of the command layer's finish handler, which it wraps.
struct FinishHandlerCalls {
  FinishHandlerCalls() { previous = IRQ_Request(IRQ_PI_PEFINISH, &Count, nullptr); }
  ~FinishHandlerCalls() { IRQ_Request(IRQ_PI_PEFINISH, previous, nullptr); }
  static void Count(u32 irq, void* ctx) {
    ++calls;
    previous(irq, ctx);
  }
  static inline raw_irq_handler_t previous = nullptr;
  static inline std::atomic<int> calls{0};
};

TEST_F(Wait, AnInterruptRaisedByAPeWriteAfterAWaitReachesItsHandler) {
  constexpr uint16_t kTokenEnable = 0x0001, kFinishEnable = 0x0002;
  CGX_WaitForGpuToFinish();
  const uint16_t enables = hostsdk::PeRegisterRead(5) & (kTokenEnable | kFinishEnable);
  ASSERT_NE(enables & kFinishEnable, 0);
  // A draw done with the finish interrupt off: its status is set, its line stays down.
  hostsdk::PeRegisterWrite(5, enables & ~kFinishEnable);
  CGX_LoadBpReg(0x45000002);
  CGX_ForcePipelineFlush();
  hooks::WaitForGpuIdle();
  ASSERT_TRUE(FinishStatusBecomes(true));
  // Turned on again (nothing acknowledged): the line goes up, and with no thread waiting,
  // reading a register or restoring interrupts, the handler still comes in.
  FinishHandlerCalls handler;
  FinishHandlerCalls::calls = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the dispatcher is asleep
  hostsdk::PeRegisterWrite(5, enables);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FinishHandlerCalls::calls == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(FinishHandlerCalls::calls, 1) << "the handler never ran";
  EXPECT_EQ(hostsdk::PeRegisterRead(5) & kFinishStatus, 0) << "the handler acknowledges";
}

}  // namespace

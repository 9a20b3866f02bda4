// CGX_WaitForGpuToFinish and the interrupt path behind it, wherever the GPU works: the wait
// returns once the request is reached, the PE finish interrupt is taken by the brief enable,
// and disabled interrupts keep the handler out. (gpu_thread_test.cpp adds the cases that need
// a GPU running concurrently.)
#include <gccore.h>
#include <gtest/gtest.h>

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

}  // namespace

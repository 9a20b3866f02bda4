// A finish interrupt handler that uses the GPU itself: it sends a command through the pipe
// and then reads or writes a PE register, while the CPU thread keeps reading the PE
// registers until it sees the handler's work. Whichever way the interrupt is taken — in a
// wait's sleep, by a PE read that lets the GPU catch up, by restoring interrupts — the
// handler's call of the GPU must not wait for a call that cannot end while the handler runs
// (its own thread's, or one of a thread that waits for the interrupts the handler holds).
// Linked into both forms of the GPU. A deadlock ends the process after a guard time, as a
// failure.
#include <gccore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "gpu/gpu_state.h"
#include "gxtest/cgx.h"
#include "host/pe_window.h"
#include "host_test/gpu_test_hooks.h"
#include "platform_support.h"

namespace {

namespace hooks = hostsdk::test;
using Clock = std::chrono::steady_clock;

constexpr unsigned kControl = 5, kToken = 7;
constexpr int kRounds = 300;
// A round takes microseconds; only against a hang.
const std::chrono::seconds kHangGuard{20 * TEVTEST_TIME_FACTOR};

// Ends the process as a failure when it is not destroyed within the guard time: a thread
// stuck in a deadlock would otherwise hold the test until ctest's own timeout.
class HangGuard {
 public:
  explicit HangGuard(std::string what) : what_(std::move(what)), watcher_([this] { Watch(); }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    watcher_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished_.wait_for(lock, kHangGuard, [this] { return done_; })) return;
    std::fprintf(stderr, "FAILED: %s has not returned after %lld s (a deadlock)\n", what_.c_str(),
                 static_cast<long long>(kHangGuard.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }

  const std::string what_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the rest is built
};

enum class Access { kPeRead, kPeWrite };

// Wraps the command layer's finish handler: after it (which acknowledges the interrupt and
// wakes the waiter), sends a BP load of register 0xE6 carrying the round and pushes it out
// of the gather buffer, then reads the PE interrupt control register or writes the round
// into the PE token register.
struct GpuUsingHandler {
  explicit GpuUsingHandler(Access a) {
    access = a;
    calls = 0;
    previous = IRQ_Request(IRQ_PI_PEFINISH, &Handle, nullptr);
  }
  ~GpuUsingHandler() { IRQ_Request(IRQ_PI_PEFINISH, previous, nullptr); }

  static void Handle(u32 irq, void* ctx) {
    previous(irq, ctx);
    const u32 round = static_cast<u32>(calls.load(std::memory_order_relaxed) + 1);
    CGX_LoadBpReg(0xE6000000 | round);
    CGX_ForcePipelineFlush();
    if (access == Access::kPeRead)
      last_control = hostsdk::PeRegisterRead(kControl);
    else
      hostsdk::PeRegisterWrite(kToken, static_cast<u16>(round));
    calls.store(static_cast<int>(round), std::memory_order_release);
  }

  static inline raw_irq_handler_t previous = nullptr;
  static inline Access access = Access::kPeRead;
  static inline std::atomic<int> calls{0};
  static inline u16 last_control = 0;
};

// How the CPU lets the finish interrupt in.
enum class Way { kWait, kPeRead, kRestore };

void RaiseFinish(Way way) {
  if (way == Way::kWait) {
    CGX_WaitForGpuToFinish();  // the handler runs before the wait returns
    return;
  }
  const u32 level = way == Way::kRestore ? IRQ_Disable() : 0;
  CGX_LoadBpReg(0x45000002);  // draw done
  CGX_ForcePipelineFlush();
  hostsdk::PeRegisterRead(kControl);  // the GPU catches up
  if (way == Way::kRestore) IRQ_Restore(level);
}

// Reads the PE token register until the handler of round `round` has returned, or the time
// is up.
bool PollUntilHandled(int round) {
  const Clock::time_point give_up = Clock::now() + kHangGuard / 2;
  while (GpuUsingHandler::calls.load(std::memory_order_acquire) < round) {
    if (Clock::now() > give_up) return false;
    hostsdk::PeRegisterRead(kToken);
    std::this_thread::yield();
  }
  return true;
}

struct Case {
  const char* name;
  Way way;
  Access access;
};

class HandlerUsingTheGpu : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    platform_test::StartGpu();
    platform_test::CompleteBurst();
    hooks::WaitForGpuIdle();
  }
};

TEST_P(HandlerUsingTheGpu, ReturnsWithItsWorkDone) {
  const Case c = GetParam();
  int failed_round = 0;
  {
    GpuUsingHandler handler(c.access);
    HangGuard guard(std::string("the finish handler that uses the GPU (") + c.name + ")");
    for (int round = 1; round <= kRounds && failed_round == 0; ++round) {
      RaiseFinish(c.way);
      if (!PollUntilHandled(round) || GpuUsingHandler::calls.load() != round) failed_round = round;
    }
  }
  ASSERT_EQ(failed_round, 0) << "the handler ran " << GpuUsingHandler::calls.load()
                             << " times by then";
  platform_test::CompleteBurst();
  hooks::WaitForGpuIdle();
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE6], static_cast<u32>(kRounds))
      << "the handler's last command";
  if (c.access == Access::kPeWrite) {
    EXPECT_EQ(hostsdk::PeRegisterRead(kToken), kRounds) << "the handler's last token write";
  } else {
    // Read after its own acknowledgement: both interrupts enabled, no status left.
    EXPECT_EQ(GpuUsingHandler::last_control, 0x0003);
  }
  EXPECT_EQ(hostsdk::PeRegisterRead(kControl) & 0x0008, 0) << "a finish left unacknowledged";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HandlerUsingTheGpu,
    testing::Values(Case{"InAWaitHandlerReads", Way::kWait, Access::kPeRead},
                    Case{"InAWaitHandlerWrites", Way::kWait, Access::kPeWrite},
                    Case{"ByAPeReadHandlerReads", Way::kPeRead, Access::kPeRead},
                    Case{"ByAPeReadHandlerWrites", Way::kPeRead, Access::kPeWrite},
                    Case{"ByARestoreHandlerReads", Way::kRestore, Access::kPeRead},
                    Case{"ByARestoreHandlerWrites", Way::kRestore, Access::kPeWrite}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

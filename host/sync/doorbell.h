// Sleeping until another thread has published something, without a lock on the hot path.
// Shared by the GPU's command FIFO and the stand-in's interrupts.
//
// The data itself travels through the caller's own atomics; a Doorbell only puts a waiter
// to sleep and wakes it. A waiter first spins briefly (most hand-overs between the CPU and
// the GPU thread take a few microseconds), yielding its core between rounds so that the
// other side runs at once when both share it (a busy machine), then sleeps on a futex.
// Ring() costs one load when nobody sleeps.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace hostsync {

class Doorbell {
 public:
  // Returns once `ready()` is true. `ready` must read the published data with
  // memory_order_seq_cst (or through seq_cst read-modify-writes), and the publisher must
  // store it with seq_cst before calling Ring(): that pairing is what keeps a wake-up from
  // being lost between the waiter's last check and its sleep.
  template <typename Ready>
  void WaitUntil(Ready&& ready) {
    if (ready()) return;
    const std::chrono::nanoseconds spin = SpinTime();
    if (spin.count() > 0 && Spin(ready, std::chrono::steady_clock::now() + spin)) return;
    while (!ready()) {
      const uint32_t seen = sequence_.load(std::memory_order_seq_cst);
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (!ready()) Sleep(seen);
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
  }

  // As WaitUntil, but gives up once `timeout` has passed; returns whether `ready()` held.
  template <typename Ready>
  bool WaitUntilFor(Ready&& ready, std::chrono::nanoseconds timeout) {
    if (ready()) return true;  // the usual case: no clock is read
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (Spin(ready, std::chrono::steady_clock::now() + std::min(SpinTime(), timeout))) return true;
    while (!ready()) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return false;
      const uint32_t seen = sequence_.load(std::memory_order_seq_cst);
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (!ready()) Sleep(seen, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
    return true;
  }

  // Wakes every thread sleeping in WaitUntil so that it checks its condition again.
  void Ring() {
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    sequence_.fetch_add(1, std::memory_order_seq_cst);
    WakeAll();
  }

  // How long a waiter spins before sleeping: long enough to cover a typical hand-over
  // between the CPU and the GPU thread, and not at all on a single core, where spinning
  // would only steal the time the other side needs.
  static std::chrono::nanoseconds SpinTime();

 private:
  // Checks `ready()` in rounds of 32 until `until` (at least one round), yielding the core
  // between rounds; returns whether it held.
  template <typename Ready>
  static bool Spin(Ready& ready, std::chrono::steady_clock::time_point until) {
    do {
      for (int i = 0; i < 32; ++i) {
        if (ready()) return true;
        Relax();
      }
      sched_yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  void Sleep(uint32_t seen);
  void Sleep(uint32_t seen, std::chrono::nanoseconds timeout);
  void WakeAll();

  std::atomic<uint32_t> sequence_{0};
  std::atomic<uint32_t> sleepers_{0};
};

}  // namespace hostsync

// What one hand-over between the CPU's thread and a GPU thread costs on this machine, the
// figure that decides how an own-thread GPU should wait. A run of the program makes about
// 127,000 round trips (the pipe's bytes to the GPU, the finish interrupt back), about 24 us
// apart, most of which the program spends zeroing its test buffer. Prints, per round trip:
//   spinning          both threads spin on a shared word (costs a core while waiting)
//   futex             the waiter sleeps on a futex, the other side wakes it
//   futex, 20 us gap  the same with 20 us of work between round trips (a run's rhythm)
//   futex, one core   both threads on the first CPU of the affinity mask
// and how late a timed sleep of 2 us wakes (with a timer slack of 1 ns).
//   bench_gpu_handoff [ROUND_TRIPS]
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void FutexWait(std::atomic<uint32_t>& word, uint32_t seen)
{
  while (word.load() == seen)
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word)
{
  word.fetch_add(1);
  syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void Work(std::chrono::microseconds gap)
{
  const Clock::time_point until = Clock::now() + gap;
  while (Clock::now() < until) {
  }
}

// Microseconds per round trip, the work between round trips not counted.
double FutexRoundTrip(int round_trips, std::chrono::microseconds gap)
{
  std::atomic<uint32_t> to_gpu{0}, to_cpu{0};
  std::thread gpu([&] {
    for (int i = 0; i < round_trips; ++i) {
      FutexWait(to_gpu, static_cast<uint32_t>(i));
      FutexWake(to_cpu);
    }
  });
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < round_trips; ++i) {
    Work(gap);
    FutexWake(to_gpu);
    FutexWait(to_cpu, static_cast<uint32_t>(i));
  }
  const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
  gpu.join();
  return elapsed.count() / round_trips - static_cast<double>(gap.count());
}

double SpinningRoundTrip(int round_trips)
{
  std::atomic<int> turn{0};
  std::thread gpu([&] {
    for (int i = 0; i < round_trips; ++i) {
      while (turn.load(std::memory_order_acquire) != 1) {
      }
      turn.store(0, std::memory_order_release);
    }
  });
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < round_trips; ++i) {
    turn.store(1, std::memory_order_release);
    while (turn.load(std::memory_order_acquire) != 0) {
    }
  }
  const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
  gpu.join();
  return elapsed.count() / round_trips;
}

// Both threads of FutexRoundTrip on one CPU: a wake-up is a switch on that CPU.
double OneCoreRoundTrip(int round_trips)
{
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &all))
    ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  sched_setaffinity(0, sizeof one, &one);  // inherited by the thread started next
  const double us = FutexRoundTrip(round_trips, std::chrono::microseconds(0));
  sched_setaffinity(0, sizeof all, &all);
  return us;
}

struct Lateness {
  double median, p90, p99;
};

Lateness TimedSleepLateness(int sleeps)
{
  prctl(PR_SET_TIMERSLACK, 1UL);
  std::atomic<uint32_t> word{0};
  std::vector<double> late;
  late.reserve(static_cast<size_t>(sleeps));
  for (int i = 0; i < sleeps; ++i) {
    timespec two_us{0, 2000};
    const Clock::time_point start = Clock::now();
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, &two_us, nullptr, 0);
    const std::chrono::duration<double, std::micro> slept = Clock::now() - start;
    late.push_back(slept.count() - 2.0);
    Work(std::chrono::microseconds(5));
  }
  std::sort(late.begin(), late.end());
  const auto at = [&](double q) { return late[static_cast<size_t>(q * (late.size() - 1))]; };
  return {at(0.5), at(0.9), at(0.99)};
}

}  // namespace

int main(int argc, char** argv)
{
  const int round_trips = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  cpu_set_t usable;
  sched_getaffinity(0, sizeof usable, &usable);
  std::printf("per round trip (%d round trips, %d usable CPUs):\n", round_trips, CPU_COUNT(&usable));
  std::printf("  spinning          %8.2f us\n", SpinningRoundTrip(round_trips));
  std::printf("  futex             %8.2f us\n",
              FutexRoundTrip(round_trips, std::chrono::microseconds(0)));
  std::printf("  futex, 20 us gap  %8.2f us\n",
              FutexRoundTrip(round_trips / 4, std::chrono::microseconds(20)));
  std::printf("  futex, one core   %8.2f us\n", OneCoreRoundTrip(round_trips));
  const Lateness late = TimedSleepLateness(round_trips / 4);
  std::printf("a timed sleep of 2 us wakes late by %.1f us (median), %.1f (90%%), %.1f (99%%)\n",
              late.median, late.p90, late.p99);
  return 0;
}

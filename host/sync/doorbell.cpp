/*
 * Puts Doorbell waiters to sleep on a futex and wakes them. The header's wait loops spin first,
 * then pass Sleep the sequence they read before their last check, and Ring() advances that
 * sequence before WakeAll. Sleep may also return early, for instance on a signal, so its callers
 * test their condition again.
 */
#include "doorbell.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace hostsync {

// The kernel is handed the atomic's address as a plain 32-bit word, so the atomic may hold nothing
// more.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

namespace {
// Counts the CPUs this thread may run on, not those installed; a failed query counts as one, which
// turns spinning off.
unsigned UsableCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}
}  // namespace

std::chrono::nanoseconds Doorbell::SpinTime() {
  // Worked out once, at the first call; later affinity changes have no effect.
  static const std::chrono::nanoseconds spin{UsableCpus() >= 2 ? 50'000 : 0};
  return spin;
}

void Doorbell::Sleep(uint32_t seen) {
  // Returns at once when the sequence has moved on since `seen` (a Ring() came in between).
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&sequence_), FUTEX_WAIT_PRIVATE, seen, nullptr,
          nullptr, 0);
}

void Doorbell::Sleep(uint32_t seen, std::chrono::nanoseconds timeout) {
  // Split because the kernel refuses a tv_nsec of a whole second or more: 2.5 s becomes 2 s and
  // 500,000,000 ns.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timespec relative{};
  relative.tv_sec = static_cast<time_t>(seconds.count());
  relative.tv_nsec = static_cast<long>((timeout - seconds).count());
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&sequence_), FUTEX_WAIT_PRIVATE, seen, &relative,
          nullptr, 0);
}

void Doorbell::WakeAll() {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&sequence_), FUTEX_WAKE_PRIVATE, INT32_MAX,
          nullptr, nullptr, 0);
}

}  // namespace hostsync

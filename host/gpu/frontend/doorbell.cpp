#include "doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace hostgpu {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

unsigned Doorbell::SpinLimit() {
  static const unsigned limit = std::thread::hardware_concurrency() >= 4 ? 4000 : 200;
  return limit;
}

void Doorbell::Sleep(uint32_t seen) {
  // Returns at once when the sequence has moved on since `seen` (a Ring() came in between).
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&sequence_), FUTEX_WAIT_PRIVATE, seen, nullptr,
          nullptr, 0);
}

void Doorbell::WakeAll() {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&sequence_), FUTEX_WAKE_PRIVATE, INT32_MAX,
          nullptr, nullptr, 0);
}

}  // namespace hostgpu

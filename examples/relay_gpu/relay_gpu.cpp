// A GPU on a thread of its own, written only against the public header <tevtest/gpu_device.h>:
// the shape of an emulator's GPU, whose core runs on a thread of its own, fed from a queue.
//
// The core is another GPU module, loaded with dlopen: the file named by TEVTEST_RELAY_CORE, or
// else libtevtest_gpu_reference.so beside this module (build/lib/). It stands in for an
// emulator's GPU core. The relay creates it host-driven and works it on the relay's thread:
//
//   host thread                           relay thread
//   write_fifo: the bytes into a queue -> the core's write_fifo with everything queued, then
//                                         the core's sync: its work, and the interrupts it
//                                         raises (passed on to the host as they come)
//   sync: waits until the relay thread has run everything queued before the call
//   read_pe, write_pe, interrupt_lines: straight to the core (register accesses)
//
// Waiting costs time one way or the other. A thread that sleeps on a futex takes several
// microseconds to come back (on a virtual machine whose idle cores halt, about 15 us), which
// a run of the program pays once for each of its 127,000 waits; a thread that spins costs a
// core while it spins. The relay thread spins for TEVTEST_RELAY_SPIN_US microseconds after each
// batch (default 50, which covers the program's work between two waits, so that a run takes
// about as long as with the built-in GPU, at about twice the CPU time); 0 sleeps at once
// (about half the CPU time of that, and a run takes about twice as long).
//
//     TEVTEST_GPU=build/lib/libtevtest_gpu_relay.so build/bin/tevtest
#include <dlfcn.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <tevtest/gpu_device.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// Named, not anonymous: the instance type below, outside it, holds these.
namespace relay {

using Clock = std::chrono::steady_clock;

// A wait that spins for a while and then sleeps on a futex; Notify costs one load when nobody
// sleeps.
class Signal {
 public:
  // Returns once `ready()` holds. `ready` reads with seq_cst what the notifier stored with
  // seq_cst before Notify(): that pairing keeps a wake-up from being lost between the last
  // check and the sleep.
  template <typename Ready>
  void WaitUntil(Ready&& ready, std::chrono::nanoseconds spin) {
    if (ready()) return;
    const Clock::time_point until = Clock::now() + spin;
    // Rounds of 32 pauses (about a microsecond); after the first few, each gives up the core
    // for a moment, in case the other side waits for it (a busy machine).
    for (int round = 0; Clock::now() < until; ++round) {
      for (int i = 0; i < 32; ++i) {
        if (ready()) return;
        Relax();
      }
      if (round >= kEagerRounds) sched_yield();
    }
    while (!ready()) {
      const uint32_t seen = sequence_.load(std::memory_order_seq_cst);
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (!ready()) syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
  void Notify() {
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    sequence_.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }

 private:
  static constexpr int kEagerRounds = 4;
  uint32_t* Word() { return reinterpret_cast<uint32_t*>(&sequence_); }
  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  std::atomic<uint32_t> sequence_{0};
  std::atomic<uint32_t> sleepers_{0};
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// How long the relay thread spins for the next batch, and the host in sync for the relay
// thread, before they sleep.
std::chrono::nanoseconds RelaySpin() {
  const char* v = std::getenv("TEVTEST_RELAY_SPIN_US");
  if (v == nullptr || *v == '\0') return std::chrono::microseconds(50);
  char* end = nullptr;
  const long us = std::strtol(v, &end, 10);
  if (*end != '\0' || us < 0) {
    std::fprintf(stderr,
                 "relay GPU: TEVTEST_RELAY_SPIN_US=%s is not a number of microseconds; 50\n", v);
    return std::chrono::microseconds(50);
  }
  return std::chrono::microseconds(us);
}
constexpr std::chrono::nanoseconds kSyncSpin = std::chrono::microseconds(50);

// The core: a GPU module loaded at run time.
struct Core {
  const tevtest_gpu_module* module = nullptr;
  tevtest_gpu* gpu = nullptr;
};

// The file of the core: TEVTEST_RELAY_CORE as TEVTEST_GPU is read (a name without a slash is
// a file in the working folder, not one for dlopen to search the library path for), or the
// reference GPU beside this module's own file, links followed.
std::string CorePath() {
  if (const char* path = std::getenv("TEVTEST_RELAY_CORE"); path != nullptr && *path != '\0') {
    const std::string given = path;
    return given.find('/') == std::string::npos ? "./" + given : given;
  }
  Dl_info self{};
  std::string dir = ".";
  if (dladdr(reinterpret_cast<void*>(&CorePath), &self) != 0 && self.dli_fname != nullptr) {
    char* resolved = realpath(self.dli_fname, nullptr);
    dir = resolved != nullptr ? resolved : self.dli_fname;
    std::free(resolved);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  }
  return dir + "/libtevtest_gpu_reference.so";
}

// The core's table, loaded once for the process (never unloaded: its code may still run
// while the process exits).
const tevtest_gpu_module* LoadCore() {
  static const tevtest_gpu_module* const core = []() -> const tevtest_gpu_module* {
    const std::string path = CorePath();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "relay GPU: cannot load its core: %s\n", dlerror());
      return nullptr;
    }
    auto entry = reinterpret_cast<tevtest_gpu_entry_fn>(dlsym(handle, TEVTEST_GPU_ENTRY_NAME));
    const tevtest_gpu_module* m = entry != nullptr ? entry(TEVTEST_GPU_ABI_VERSION) : nullptr;
    if (m == nullptr || m->abi_version != TEVTEST_GPU_ABI_VERSION) {
      std::fprintf(stderr, "relay GPU: %s is not a GPU module of ABI version %u\n", path.c_str(),
                   TEVTEST_GPU_ABI_VERSION);
      return nullptr;
    }
    return m;
  }();
  return core;
}

}  // namespace relay

struct tevtest_gpu {
  static constexpr uint32_t kQueueSize = 64 * 1024;

  tevtest_gpu_host host{};       // what the host gave the relay
  tevtest_gpu_host core_host{};  // what the relay gives its core
  relay::Core core;
  std::chrono::nanoseconds spin{};

  // The queue: bytes [done, queued) wait for the relay thread, from done % kQueueSize on.
  // The host's thread writes `queued`; the relay thread writes `done` once it has run them.
  uint8_t queue[kQueueSize] = {};
  std::atomic<uint64_t> queued{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stopping{false};
  relay::Signal work_came;  // the relay thread waits here
  relay::Signal work_done;  // sync and a full queue wait here
  std::thread thread;
};

namespace {

// The core raises interrupts inside its sync, on the relay thread: passed on as they come.
void CoreRaised(void* context, uint32_t lines) {
  const tevtest_gpu* gpu = static_cast<const tevtest_gpu*>(context);
  gpu->host.raise_interrupt(gpu->host.context, lines);
}

// The relay thread: whatever is queued goes to the core, which then executes it.
void RelayLoop(tevtest_gpu* gpu) {
  const relay::Core core = gpu->core;
  for (;;) {
    const uint64_t start = gpu->done.load(std::memory_order_relaxed);
    gpu->work_came.WaitUntil(
        [&] {
          return gpu->queued.load(std::memory_order_seq_cst) != start ||
                 gpu->stopping.load(std::memory_order_seq_cst);
        },
        gpu->spin);
    const uint64_t end = gpu->queued.load(std::memory_order_acquire);
    if (end == start) return;  // stopping, with nothing left
    for (uint64_t at = start; at != end;) {
      const uint32_t offset = static_cast<uint32_t>(at % tevtest_gpu::kQueueSize);
      const uint32_t n =
          static_cast<uint32_t>(std::min<uint64_t>(end - at, tevtest_gpu::kQueueSize - offset));
      core.module->write_fifo(core.gpu, gpu->queue + offset, n);
      at += n;
    }
    core.module->sync(core.gpu);
    gpu->done.store(end, std::memory_order_seq_cst);
    gpu->work_done.Notify();
  }
}

tevtest_gpu* Create(const tevtest_gpu_host* host) {
  const tevtest_gpu_module* core = relay::LoadCore();
  if (core == nullptr) return nullptr;
  auto* gpu = new tevtest_gpu;
  gpu->host = *host;
  gpu->core_host = *host;
  gpu->core_host.size = sizeof(tevtest_gpu_host);
  gpu->core_host.flags = 0;  // host-driven: it works inside the relay thread's calls
  gpu->core_host.context = gpu;
  gpu->core_host.raise_interrupt = CoreRaised;
  gpu->core.module = core;
  gpu->core.gpu = core->create(&gpu->core_host);
  if (gpu->core.gpu == nullptr) {
    std::fprintf(stderr, "relay GPU: its core (%s) could not be created\n", core->name);
    delete gpu;
    return nullptr;
  }
  gpu->spin = relay::RelaySpin();
  gpu->thread = std::thread(RelayLoop, gpu);
  return gpu;
}

void Destroy(tevtest_gpu* gpu) {
  gpu->stopping.store(true, std::memory_order_seq_cst);
  gpu->work_came.Notify();
  gpu->thread.join();
  gpu->core.module->destroy(gpu->core.gpu);
  delete gpu;
}

uint32_t Threading(const tevtest_gpu*) { return TEVTEST_GPU_OWN_THREAD; }

void SetFifo(tevtest_gpu* gpu, uint32_t base, uint32_t size) {
  // Before the first write_fifo: the relay thread has not touched the core yet.
  gpu->core.module->set_fifo(gpu->core.gpu, base, size);
}

// Copies the bytes into the queue (they are valid only during the call), waiting while it
// is full.
void WriteFifo(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
  while (size != 0) {
    const uint64_t at = gpu->queued.load(std::memory_order_relaxed);
    gpu->work_done.WaitUntil(
        [&] { return at - gpu->done.load(std::memory_order_seq_cst) < tevtest_gpu::kQueueSize; },
        relay::kSyncSpin);
    const uint64_t room =
        tevtest_gpu::kQueueSize - (at - gpu->done.load(std::memory_order_acquire));
    const uint32_t offset = static_cast<uint32_t>(at % tevtest_gpu::kQueueSize);
    const uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>({size, room, tevtest_gpu::kQueueSize - offset}));
    std::memcpy(gpu->queue + offset, bytes, n);
    gpu->queued.store(at + n, std::memory_order_seq_cst);
    gpu->work_came.Notify();
    bytes += n;
    size -= n;
  }
}

void Sync(tevtest_gpu* gpu) {
  const uint64_t target = gpu->queued.load(std::memory_order_relaxed);
  gpu->work_done.WaitUntil([&] { return gpu->done.load(std::memory_order_seq_cst) >= target; },
                           relay::kSyncSpin);
}

uint16_t ReadPe(tevtest_gpu* gpu, uint32_t index) {
  return gpu->core.module->read_pe(gpu->core.gpu, index);
}

void WritePe(tevtest_gpu* gpu, uint32_t index, uint16_t value) {
  gpu->core.module->write_pe(gpu->core.gpu, index, value);
}

uint32_t InterruptLines(tevtest_gpu* gpu) {
  return gpu->core.module->interrupt_lines(gpu->core.gpu);
}

// Called only after sync: the relay thread has left the core alone since.
int ReadRegister(tevtest_gpu* gpu, uint32_t space, uint32_t address, uint32_t* value) {
  const tevtest_gpu_module* core = gpu->core.module;
  if (core->read_register == nullptr) return 0;
  return core->read_register(gpu->core.gpu, space, address, value);
}

// Inside a packet only when everything queued has reached the core and the core waits there.
int WaitingInsidePacket(tevtest_gpu* gpu, uint8_t* opcode, uint32_t* fifo_offset) {
  const tevtest_gpu_module* core = gpu->core.module;
  if (core->waiting_inside_packet == nullptr) return 0;
  if (gpu->done.load(std::memory_order_seq_cst) != gpu->queued.load(std::memory_order_seq_cst))
    return 0;
  return core->waiting_inside_packet(gpu->core.gpu, opcode, fifo_offset);
}

constexpr tevtest_gpu_module kRelay = {
    .abi_version = TEVTEST_GPU_ABI_VERSION,
    .size = sizeof(tevtest_gpu_module),
    .name = "relay GPU",
    .create = Create,
    .destroy = Destroy,
    .threading = Threading,
    .set_fifo = SetFifo,
    .write_fifo = WriteFifo,
    .sync = Sync,
    .read_pe = ReadPe,
    .write_pe = WritePe,
    .interrupt_lines = InterruptLines,
    .read_register = ReadRegister,
    .waiting_inside_packet = WaitingInsidePacket,
};

}  // namespace

extern "C" TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t) {
  return &kRelay;
}

// A GPU on a thread of its own, written only against the public header <tevtest/gpu_device.h>:
// the shape of an emulator's GPU, whose core runs on its own thread and is fed from a queue.
//
// The core is another GPU module, loaded with dlopen: the file named by TEVTEST_RELAY_CORE, or
// else libtevtest_gpu_reference.so beside this module (build/lib/). It stands in for an
// emulator's GPU core. The relay creates it host-driven and works it on the relay's thread:
//
//   host thread                           relay thread
//   write_fifo: bytes into the queue  ->  the core's write_fifo with what is queued, then
//                                         the core's sync (its work, and the interrupts
//                                         it raises, happen here)
//   sync: waits until the relay thread has run everything queued before the call
//   read_pe, write_pe, interrupt_lines: straight to the core (register accesses)
//
//     TEVTEST_GPU=build/lib/libtevtest_gpu_relay.so build/bin/tevtest
#include <dlfcn.h>
#include <tevtest/gpu_device.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// Named, not anonymous: the instance type below, outside it, holds these.
namespace relay {

// A wait that spins for a moment (a hand-over between two busy threads takes well under a
// microsecond) and then sleeps; a notify costs one load when nobody sleeps.
class Signal {
 public:
  // Returns once `ready()` holds. `ready` reads with seq_cst what the notifier stored with
  // seq_cst before notify(): a wake-up cannot be lost between the last check and the sleep.
  template <typename Ready>
  void WaitUntil(Ready&& ready, int spins) {
    for (int i = 0; i < spins; ++i) {
      if (ready()) return;
      Relax();
    }
    while (!ready()) {
      const uint32_t seen = sequence_.load(std::memory_order_seq_cst);
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (!ready()) sequence_.wait(seen, std::memory_order_seq_cst);
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
  void Notify() {
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    sequence_.fetch_add(1, std::memory_order_seq_cst);
    sequence_.notify_all();
  }

 private:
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

// How long each side spins before it sleeps, in pause instructions (about 30 ns each).
// The host waiting in sync spins through a short command batch; the relay thread, which
// waits for the host's next batch (the program's own work in between, often tens of
// microseconds), spins only briefly, so that the pair costs little more CPU than one thread.
constexpr int kSyncSpins = 20000;
constexpr int kWorkerSpins = 2000;

// The core: a GPU module loaded at run time.
struct Core {
  const tevtest_gpu_module* module = nullptr;
  tevtest_gpu* gpu = nullptr;
};

std::string CorePath() {
  if (const char* path = std::getenv("TEVTEST_RELAY_CORE"); path != nullptr && *path != '\0')
    return path;
  // Beside this module.
  Dl_info self{};
  std::string dir = ".";
  if (dladdr(reinterpret_cast<void*>(&CorePath), &self) != 0 && self.dli_fname != nullptr) {
    dir = self.dli_fname;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  }
  return dir + "/libtevtest_gpu_reference.so";
}

// The core's table, loaded once for the process (never unloaded: its code may still run
// when the process exits).
const tevtest_gpu_module* LoadCore() {
  static const tevtest_gpu_module* const core = []() -> const tevtest_gpu_module* {
    const std::string path = CorePath();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "relay GPU: cannot load the core: %s\n", dlerror());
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

  tevtest_gpu_host host{};  // the relay's host
  tevtest_gpu_host core_host{};
  relay::Core core;

  // The queue: bytes [done, queued) wait for the relay thread, at queued % kQueueSize on.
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

using relay::Core;
using relay::kSyncSpins;
using relay::kWorkerSpins;

// The core raises interrupts inside its sync, on the relay thread: passed on as they come.
void CoreRaised(void* context, uint32_t lines) {
  const tevtest_gpu* relay = static_cast<const tevtest_gpu*>(context);
  relay->host.raise_interrupt(relay->host.context, lines);
}

// The relay thread: whatever is queued goes to the core, which then executes it.
void RelayLoop(tevtest_gpu* relay) {
  const Core core = relay->core;
  for (;;) {
    const uint64_t start = relay->done.load(std::memory_order_relaxed);
    relay->work_came.WaitUntil(
        [&] {
          return relay->queued.load(std::memory_order_seq_cst) != start ||
                 relay->stopping.load(std::memory_order_seq_cst);
        },
        kWorkerSpins);
    const uint64_t end = relay->queued.load(std::memory_order_acquire);
    if (end == start) return;  // stopping, with nothing left
    for (uint64_t at = start; at != end;) {
      const uint32_t offset = static_cast<uint32_t>(at % tevtest_gpu::kQueueSize);
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - at, tevtest_gpu::kQueueSize - offset));
      core.module->write_fifo(core.gpu, relay->queue + offset, n);
      at += n;
    }
    core.module->sync(core.gpu);
    relay->done.store(end, std::memory_order_seq_cst);
    relay->work_done.Notify();
  }
}

tevtest_gpu* Create(const tevtest_gpu_host* host) {
  const tevtest_gpu_module* core = relay::LoadCore();
  if (core == nullptr) return nullptr;
  auto* relay = new tevtest_gpu;
  relay->host = *host;
  relay->core_host = *host;
  relay->core_host.size = sizeof(tevtest_gpu_host);
  relay->core_host.flags = 0;  // host-driven: it works inside the relay thread's calls
  relay->core_host.context = relay;
  relay->core_host.raise_interrupt = CoreRaised;
  relay->core.module = core;
  relay->core.gpu = core->create(&relay->core_host);
  if (relay->core.gpu == nullptr) {
    std::fprintf(stderr, "relay GPU: the core (%s) could not be created\n", core->name);
    delete relay;
    return nullptr;
  }
  relay->thread = std::thread(RelayLoop, relay);
  return relay;
}

void Destroy(tevtest_gpu* relay) {
  relay->stopping.store(true, std::memory_order_seq_cst);
  relay->work_came.Notify();
  relay->thread.join();
  relay->core.module->destroy(relay->core.gpu);
  delete relay;
}

uint32_t Threading(const tevtest_gpu*) { return TEVTEST_GPU_OWN_THREAD; }

void SetFifo(tevtest_gpu* relay, uint32_t base, uint32_t size) {
  // Before the first write_fifo: the relay thread has not touched the core yet.
  relay->core.module->set_fifo(relay->core.gpu, base, size);
}

void WriteFifo(tevtest_gpu* relay, const uint8_t* bytes, uint32_t size) {
  while (size != 0) {
    const uint64_t at = relay->queued.load(std::memory_order_relaxed);
    relay->work_done.WaitUntil(
        [&] { return at - relay->done.load(std::memory_order_seq_cst) < tevtest_gpu::kQueueSize; },
        kSyncSpins);
    const uint64_t room = tevtest_gpu::kQueueSize - (at - relay->done.load(std::memory_order_acquire));
    const uint32_t offset = static_cast<uint32_t>(at % tevtest_gpu::kQueueSize);
    const uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>({size, room, tevtest_gpu::kQueueSize - offset}));
    std::memcpy(relay->queue + offset, bytes, n);
    relay->queued.store(at + n, std::memory_order_seq_cst);
    relay->work_came.Notify();
    bytes += n;
    size -= n;
  }
}

void Sync(tevtest_gpu* relay) {
  const uint64_t target = relay->queued.load(std::memory_order_relaxed);
  relay->work_done.WaitUntil(
      [&] { return relay->done.load(std::memory_order_seq_cst) >= target; }, kSyncSpins);
}

uint16_t ReadPe(tevtest_gpu* relay, uint32_t index) {
  return relay->core.module->read_pe(relay->core.gpu, index);
}

void WritePe(tevtest_gpu* relay, uint32_t index, uint16_t value) {
  relay->core.module->write_pe(relay->core.gpu, index, value);
}

uint32_t InterruptLines(tevtest_gpu* relay) {
  return relay->core.module->interrupt_lines(relay->core.gpu);
}

int ReadRegister(tevtest_gpu* relay, uint32_t space, uint32_t address, uint32_t* value) {
  const tevtest_gpu_module* core = relay->core.module;
  return core->read_register != nullptr ? core->read_register(relay->core.gpu, space, address, value)
                                        : 0;
}

// Inside a packet only when everything queued has reached the core and the core waits there.
int WaitingInsidePacket(tevtest_gpu* relay, uint8_t* opcode, uint32_t* fifo_offset) {
  const tevtest_gpu_module* core = relay->core.module;
  if (core->waiting_inside_packet == nullptr) return 0;
  if (relay->done.load(std::memory_order_seq_cst) != relay->queued.load(std::memory_order_seq_cst))
    return 0;
  return core->waiting_inside_packet(relay->core.gpu, opcode, fifo_offset);
}

constexpr tevtest_gpu_module kRelay = {
    .abi_version = TEVTEST_GPU_ABI_VERSION,
    .size = sizeof(tevtest_gpu_module),
    .name = "relay GPU (a core on a thread of its own)",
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

extern "C" TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t) { return &kRelay; }

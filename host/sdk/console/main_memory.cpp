// The emulated main memory: one memfd mapped as a cached view and an uncached mirror, and
// the bump allocator behind memalign.
#include "host/main_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

#include "records.h"

namespace hostsdk {
namespace {

constexpr uintptr_t kWindowAlignment = uintptr_t{512} << 20;  // one view per 512 MiB
constexpr uintptr_t kConsoleCached = 0x80000000u;
constexpr uintptr_t kConsoleUncached = 0xC0000000u;
// The console has 24 MiB of main memory; more room costs nothing until it is touched.
constexpr size_t kMemorySize = size_t{64} << 20;
// memalign starts above the lowest 64 KiB, where the console keeps its system globals.
constexpr size_t kHeapStart = 0x10000;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

bool MapAt(int fd, uintptr_t address) {
  void* p = mmap(reinterpret_cast<void*>(address), kMemorySize, PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
  if (p == MAP_FAILED) return false;
  if (reinterpret_cast<uintptr_t>(p) != address) {  // a kernel that treats the flag as a hint
    munmap(p, kMemorySize);
    return false;
  }
  return true;
}

MainMemoryWindow MapWindow() {
  const int fd = memfd_create("console-main-memory", MFD_CLOEXEC);
  if (fd < 0) Fail("memfd_create");
  if (ftruncate(fd, static_cast<off_t>(kMemorySize)) != 0) Fail("ftruncate");

  MainMemoryWindow w{nullptr, nullptr, kMemorySize};
  if (MapAt(fd, kConsoleCached)) {
    if (MapAt(fd, kConsoleUncached)) {
      w.cached = reinterpret_cast<uint8_t*>(kConsoleCached);
      w.uncached = reinterpret_cast<uint8_t*>(kConsoleUncached);
    } else {
      munmap(reinterpret_cast<void*>(kConsoleCached), kMemorySize);
    }
  }
  if (!w.cached) {
    // The console's addresses are taken (a sanitizer's shadow memory, for instance): reserve
    // three windows' worth and place both views on 512 MiB boundaries inside it.
    const size_t reserve = 3 * kWindowAlignment;
    void* r = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (r == MAP_FAILED) Fail("mmap (main memory reservation)");
    const uintptr_t base =
        (reinterpret_cast<uintptr_t>(r) + kWindowAlignment - 1) & ~(kWindowAlignment - 1);
    for (uintptr_t view : {base, base + kWindowAlignment}) {
      if (mmap(reinterpret_cast<void*>(view), kMemorySize, PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
        Fail("mmap (main memory view)");
    }
    w.cached = reinterpret_cast<uint8_t*>(base);
    w.uncached = reinterpret_cast<uint8_t*>(base + kWindowAlignment);
  }
  close(fd);
  return w;
}

std::atomic<size_t> heap_top{kHeapStart};

}  // namespace

const MainMemoryWindow& MainMemory() {
  // Never unmapped: the GPU thread may still use it while the process exits.
  static const MainMemoryWindow window = MapWindow();
  return window;
}

uint8_t* ResolvePhysical(uint32_t physical, uint32_t length) {
  const MainMemoryWindow& w = MainMemory();
  if (uint64_t{physical} + length > w.size) return nullptr;
  return w.cached + physical;
}

uint32_t PhysicalAddress(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer) & (kWindowAlignment - 1));
}

void* UncachedMirror(const void* cached) { return MainMemory().uncached + PhysicalAddress(cached); }

void* CachedView(const void* uncached) { return MainMemory().cached + PhysicalAddress(uncached); }

}  // namespace hostsdk

void* memalign(size_t alignment, size_t size) {
  using hostsdk::MainMemory;
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    hostsdk::RecordMemalign(alignment, size, nullptr);
    return nullptr;
  }
  const size_t limit = MainMemory().size;
  size_t top = hostsdk::heap_top.load(std::memory_order_relaxed);
  size_t start;
  do {
    start = (top + alignment - 1) & ~(alignment - 1);
    if (start > limit || size > limit - start) {
      hostsdk::RecordMemalign(alignment, size, nullptr);
      return nullptr;
    }
  } while (!hostsdk::heap_top.compare_exchange_weak(top, start + size, std::memory_order_relaxed));
  void* const block = MainMemory().cached + start;
  hostsdk::RecordMemalign(alignment, size, block);
  return block;
}

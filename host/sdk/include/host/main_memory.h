// Host-only: the console's main memory as the host emulates it.
//
// One block of pages is mapped twice, like the console's cached (0x80000000) and uncached
// (0xC0000000) views of physical memory: at those addresses where the host's address space
// allows it, otherwise at another pair of 512 MiB-aligned addresses. The physical address of
// a pointer into either view is its offset inside its 512 MiB-aligned window, so
// (pointer >> 5) & 0xFFFFFF, the address word of an EFB copy, is the same for both views.
// memalign (<malloc.h>) allocates from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostsdk {

struct MainMemoryWindow {
  uint8_t* cached;    // physical address 0 seen through the cached view
  uint8_t* uncached;  // the same byte through the uncached mirror
  size_t size;        // bytes of emulated memory
};

// Maps the window on first use.
const MainMemoryWindow& MainMemory();

// Host bytes of [physical, physical + length), or nullptr when that is not main memory.
uint8_t* ResolvePhysical(uint32_t physical, uint32_t length);

// Physical address of a pointer into either view.
uint32_t PhysicalAddress(const void* pointer);

// The same bytes through the other view.
void* UncachedMirror(const void* cached);
void* CachedView(const void* uncached);

}  // namespace hostsdk

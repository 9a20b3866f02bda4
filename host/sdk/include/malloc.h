// The console C library's memalign, host edition: blocks come from the emulated main memory
// (see host/main_memory.h), so that the GPU can reach them by physical address. They are
// never freed. This header replaces the system's malloc.h for the program.
#pragma once

#include <cstddef>

void* memalign(size_t alignment, size_t size);

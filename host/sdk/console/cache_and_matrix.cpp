// Cache maintenance and the matrix helper.
#include <gccore.h>

#include "host_test/gpu_test_hooks.h"

namespace {
hostsdk::test::CacheRange last_invalidation;  // main thread only
}

hostsdk::test::CacheRange hostsdk::test::LastDataCacheInvalidation() { return last_invalidation; }

void DCInvalidateRange(void* address, u32 length) {
  // Host memory is coherent: the GPU thread's writes are already visible to whoever has
  // synchronised with it (the draw-done interrupt does).
  last_invalidation = {address, length};
}

void ps_guMtxIdentity(Mtx mt) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) mt[r][c] = r == c ? 1.0f : 0.0f;
}

// Cache maintenance and the matrix helper.
#include <gccore.h>

void DCInvalidateRange(void* address, u32 length) {
  // Host memory is coherent: the GPU thread's writes are already visible to whoever has
  // synchronised with it (the draw-done interrupt does).
  (void)address;
  (void)length;
}

void ps_guMtxIdentity(Mtx mt) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) mt[r][c] = r == c ? 1.0f : 0.0f;
}

#include "block_copy.h"

#include <algorithm>
#include <cstring>

namespace hostgpu {

void WriteRepeatedBlock(uint8_t* base, uint32_t tiles_x, uint32_t tiles_y, uint32_t row_stride,
                        const uint8_t block[64]) {
  constexpr uint32_t kBlock = 64;
  // A local copy the compiler keeps in registers: each block becomes a few wide stores.
  alignas(16) uint8_t pattern[kBlock];
  std::memcpy(pattern, block, kBlock);
  auto write_blocks = [&pattern](uint8_t* out, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i, out += kBlock) std::memcpy(out, pattern, kBlock);
  };
  const uint64_t row_bytes = uint64_t{tiles_x} * kBlock;
  if (row_stride != row_bytes) {
    for (uint32_t ty = 0; ty < tiles_y; ++ty) write_blocks(base + uint64_t{ty} * row_stride, tiles_x);
    return;
  }
  // Rows back to back: one run of blocks. After the first blocks, the run is extended by
  // copying what is already written, in pieces large enough for the C library's string
  // instructions, which write whole cache lines without reading them first.
  const uint64_t total = row_bytes * tiles_y;
  uint64_t done = std::min<uint64_t>(total, 64 * kBlock);
  write_blocks(base, done / kBlock);
  while (done < total) {
    const uint64_t n = std::min(done, total - done);
    std::memcpy(base + done, base, n);
    done += n;
  }
}

}  // namespace hostgpu

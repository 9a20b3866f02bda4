// The shortcut for a copy of a uniform EFB: every 4 x 4 block of the texture holds the same
// 64 bytes, so the copy writes one block over and over instead of reading pixels.
//
// It applies only when every EFB pixel the copy reads holds one value (Efb::IsUniform; the
// pixels beyond the EFB that partial blocks read repeat its edge, so they hold it too) and
// the copy is one the model performs (an RGBA8 texture copy at full scale). The caller
// checks both and copies block by block otherwise.
#pragma once

#include <cstdint>

namespace hostgpu {

// Writes `block` (one 64-byte RGBA8 tile) `tiles_x` times in each of `tiles_y` rows of
// tiles starting at `base`, the rows `row_stride` bytes apart.
void WriteRepeatedBlock(uint8_t* base, uint32_t tiles_x, uint32_t tiles_y, uint32_t row_stride,
                        const uint8_t block[64]);

}  // namespace hostgpu

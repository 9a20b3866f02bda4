// The EFB copy to a texture in main memory, started by a load of BP 0x52, and the clear of
// the copied rectangle that may follow it.
#pragma once

#include <cstdint>

#include "../efb/efb.h"
#include "../gpu_state.h"
#include "../pixel_pipeline.h"

namespace hostgpu {

struct CopyRequest {
  int left = 0, top = 0, width = 1, height = 1;  // EFB rectangle
  uint32_t destination = 0;                      // physical address
  uint32_t row_stride = 0;                       // bytes from one row of 4x4 tiles to the next
  unsigned format = 0;                           // texture copy format (6 RGBA8)
  bool half_scale = false;
  bool intensity = false;
  bool to_xfb = false;
  unsigned frame_to_field = 0;
  unsigned gamma = 0;         // 0 is 1.0
  bool unknown_bits = false;  // bit 2, scale invert (10) or auto conversion (16)
  bool clear = false;
};

// Decodes BP 0x49, 0x4A, 0x4B, 0x4D and the trigger word in 0x52.
CopyRequest DecodeCopy(const GpuState& state);

// Copies as `state` asks and then clears if it asks to. With `use_tiles`, 4x4 blocks that
// lie in one uniform EFB tile are written as a whole; otherwise every pixel is read.
void ExecuteEfbCopy(const GpuState& state, Efb& efb, const MemoryResolver& memory, bool use_tiles);

// The 64 bytes of one RGBA8 texture tile whose 16 texels are all `rgba`: 16 (A, R) pairs,
// then 16 (G, B) pairs.
void FillRgba8Block(const uint8_t rgba[4], uint8_t block[64]);

}  // namespace hostgpu

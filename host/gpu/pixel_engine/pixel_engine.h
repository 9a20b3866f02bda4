// The pixel engine: alpha test, depth test and update, colour and alpha update, written into
// the EFB through the pixel format. Blending and logic operations are not modelled.
#pragma once

#include <cstdint>

#include "../efb/efb.h"
#include "../efb/pixel_format.h"
#include "../gpu_state.h"

namespace hostgpu {

// A pixel leaving the TEV with its depth.
struct Fragment {
  uint8_t rgba[4] = {};
  uint32_t depth = 0;  // 24 bits
};

struct PixelEngineSetup {
  PixelFormat format = PixelFormat::kRgb8Z24;
  uint8_t alpha_ref[2] = {};
  uint8_t alpha_func[2] = {7, 7};  // compare modes: never, less, equal, lequal, greater, ...
  uint8_t alpha_logic = 0;         // and, or, xor, xnor
  bool depth_test = false;
  uint8_t depth_func = 7;
  bool depth_update = false;
  bool early_depth = false;  // the depth test comes before the alpha test
  bool color_update = true;
  bool alpha_update = true;
  bool constant_alpha = false;
  uint8_t constant_alpha_value = 0;
};

// Decodes BP 0x00, 0x40-0x43 and 0xF3; reports the settings it does not model.
PixelEngineSetup DecodePixelEngine(const GpuState& state);

bool CompareFunc(unsigned func, uint32_t value, uint32_t reference);

bool AlphaTestPasses(const PixelEngineSetup& pe, uint8_t alpha);

// The pixel that results when `frag` arrives where the EFB holds `old`. `alpha_passed` is
// AlphaTestPasses for the fragment's alpha.
EfbPixel ApplyFragment(const PixelEngineSetup& pe, const Fragment& frag, bool alpha_passed,
                       EfbPixel old);

// False when a fragment with this alpha-test outcome can change nothing at all.
inline bool FragmentCanWrite(const PixelEngineSetup& pe, bool alpha_passed) {
  return alpha_passed || (pe.early_depth && pe.depth_test && pe.depth_update);
}

}  // namespace hostgpu

// A draw over the whole EFB whose result depends on the old pixel, over an EFB whose pixels
// differ: the shortcut that works out each distinct old value once must work out every one of
// them, as the per-pixel path does.
#include <gtest/gtest.h>

#include "gpu_rig.h"

namespace {

using gputest::GpuRig;
using gputest::QuadVertex;

// RGBA6_Z24 with the colour update off and the alpha update on: a pixel keeps its old colour
// and takes the new alpha. The left half of the EFB is drawn red first, the rest keeps its
// start value: after the fill the two halves still differ in colour.
void DrawHalfThenFill(GpuRig& rig) {
  rig.SetPixelFormat(1);
  rig.DrawQuad({{{-1, 1, 1}, {0, 1, 1}, {0, -1, 1}, {-1, -1, 1}}}, 0xFF0000FF);
  rig.Bp(0x410004B0);  // colour update off, alpha update on, blending off
  rig.DrawScreenQuad(0x00FF0080);
}

TEST(WholeEfbFill, OverPixelsThatDifferGivesEachItsOwnResult) {
  GpuRig fast(false), per_pixel(true);
  DrawHalfThenFill(fast);
  DrawHalfThenFill(per_pixel);
  // The two halves kept their colours, which differ.
  EXPECT_NE(fast.Pixel(0, 0).color, fast.Pixel(639, 527).color);
  int differing = 0;
  for (int y = 0; y < hostgpu::Efb::kHeight; ++y)
    for (int x = 0; x < hostgpu::Efb::kWidth; ++x)
      differing += !(fast.Pixel(x, y) == per_pixel.Pixel(x, y));
  EXPECT_EQ(differing, 0);
}

}  // namespace

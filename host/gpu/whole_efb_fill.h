// The shortcut for a flat draw over the whole EFB, such as the test's full-viewport quad.
// While the EFB holds one value everywhere, such a draw changes that one value, once.
//
// It applies only when all of these hold, and the caller falls back to its per-tile work
// otherwise:
//  - the fragment is the same at every pixel (a UniformFragment: the vertices carry equal
//    colours and depth, and nothing else varies over the primitive);
//  - the pixels the draw covers, after the scissor and the EFB window, are every pixel of
//    the EFB (CoversWholeEfb);
//  - what the pixel engine writes depends on the fragment and the old pixel alone, not on
//    the pixel's position (the model has no dithering or other position-dependent effect).
// The alpha test, the depth test and update, and the colour and alpha update switches need no
// exclusion: they act on the one old value exactly as they would on each pixel.
#pragma once

#include "triangle_drawing.h"

namespace hostgpu {

// True when `area` (rasterizer pixels, already cut to `window.clip`) is the whole EFB.
bool CoversWholeEfb(const RasterWindow& window, const PixelRect& area);

// Writes `f` to every pixel of the EFB, as a draw covering all of them would.
void FillWholeEfb(DrawContext& ctx, const UniformFragment& f);

}  // namespace hostgpu

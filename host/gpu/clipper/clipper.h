// Clipping against the view volume, with clipping on (XF 0x1005 bit 0 clear). In clip space
// (x, y, z, w after the projection) the depth range is -w <= z <= 0: the near plane maps to
// the viewport's near depth, z = 0 to its far depth; a vertex behind the eye lies outside
// the near plane. Across the screen the hardware clips only against a guard band far outside
// the viewport, so pixels beyond the viewport are drawn where the scissor allows; the model's
// guard band is its rasterizer's own range (kGuardBand pixels from the origin in rasterizer
// coordinates), which gives the same pixels for any band that contains the EFB.
//
// The planes are inclusive: a vertex on one (the toolkit's quads lie on the near plane) is
// inside. A triangle inside every plane is drawn as it is, one outside the same plane is
// dropped, and any other is cut into a convex polygon whose new vertices take their colours
// and position from the point on the edge, in clip space.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../transform/transform.h"

namespace hostgpu {

constexpr float kGuardBand = 2097152.0f;  // 2^21 pixels

// A triangle clipped by all planes has at most this many vertices.
constexpr size_t kMaxClippedVertices = 9;

// One bit for each plane that `v` lies outside of; 0 when clipping is off.
unsigned ClipOutcode(const TransformSetup& setup, const ScreenVertex& v);

// Clips the triangle a, b, c (their outcodes `codes`) against the planes it crosses and
// writes the polygon's vertices, in the triangle's order, to `out`. Returns their number:
// 0 when nothing is left, otherwise 3 to kMaxClippedVertices.
size_t ClipTriangle(const TransformSetup& setup, const ScreenVertex* const tri[3],
                    const unsigned codes[3], ScreenVertex out[kMaxClippedVertices]);

}  // namespace hostgpu

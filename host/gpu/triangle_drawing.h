// Drawing one primitive into the EFB: coverage from the rasterizer, colour from the TEV,
// the pixel engine's tests and writes. Two ways: the reference visits every pixel of the
// bounding box and shades each; the fast one finds each row's span directly and, when a draw
// has the same colour and depth at every pixel, shades once and updates whole EFB tiles.
#pragma once

#include "efb/efb.h"
#include "pixel_engine/pixel_engine.h"
#include "rasterizer/rasterizer.h"
#include "tev/tev.h"
#include "transform/transform.h"

namespace hostgpu {

struct DrawContext {
  RasterWindow window;
  unsigned cull_mode = 0;
  TevConfig tev;
  PixelEngineSetup pe;
  Efb* efb = nullptr;
};

// The three vertices of a triangle, in the order the primitive gives them.
struct TriangleVertices {
  const ScreenVertex* v[3];
  FixedPoint p[3];
};

// A fragment that is the same at every pixel, shaded once.
struct UniformFragment {
  Fragment fragment;
  bool alpha_passed = false;
};

// The fragment of a draw all of whose vertices carry the same colours and depth.
UniformFragment ShadeUniform(const DrawContext& ctx, const ScreenVertex& v);

// True when every vertex has the colours and depth of the first.
bool VerticesAreUniform(const ScreenVertex* vertices, size_t count);

void DrawTriangleReference(DrawContext& ctx, const TriangleVertices& t);
void DrawTriangleSpans(DrawContext& ctx, const TriangleVertices& t);
void DrawTriangleUniform(DrawContext& ctx, const TriangleVertices& t, const UniformFragment& f);
// A quad that QuadAsRectangle found to be an axis-aligned rectangle of `pixels`.
void DrawRectangleUniform(DrawContext& ctx, const PixelRect& pixels, bool clockwise,
                          const UniformFragment& f);

}  // namespace hostgpu

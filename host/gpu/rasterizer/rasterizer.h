// Triangle set-up and coverage. Vertices are snapped to 1/16 pixel; a pixel is covered when
// its centre is inside the triangle, and a centre exactly on an edge belongs to the triangle
// only if the edge is a top or a left edge, so triangles sharing an edge cover each pixel on
// it exactly once. Coordinates are the rasterizer's own (the 342 offset included).
#pragma once

#include <cstdint>

#include "../gpu_state.h"
#include "../transform/transform.h"

namespace hostgpu {

constexpr int kSubpixelBits = 4;
constexpr int64_t kSubpixels = 1 << kSubpixelBits;

struct FixedPoint {
  int64_t x = 0, y = 0;  // 1/16 pixel
};

// Snaps a screen vertex; false when it is not valid or lies outside the range the
// rasterizer can work in exactly.
bool SnapVertex(const ScreenVertex& v, FixedPoint& out);

// Inclusive pixel rectangle; empty when x1 < x0 or y1 < y0.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool Empty() const { return x1 < x0 || y1 < y0; }
};

PixelRect Intersect(const PixelRect& a, const PixelRect& b);

// The pixels a draw may touch (the scissor, inclusive, within the EFB) and where the EFB
// sits: EFB pixel = rasterizer pixel - origin, origin = 2 x the scissor offset.
struct RasterWindow {
  PixelRect clip;
  int origin_x = 0, origin_y = 0;
};

RasterWindow DecodeRasterWindow(const GpuState& state);

// Cull mode of the gen mode register (0 none, 1 back, 2 front, 3 all); front faces are the
// clockwise ones on screen (y downwards).
bool IsCulled(unsigned cull_mode, bool clockwise);

class Triangle {
 public:
  // False when the three points enclose no area.
  bool Setup(const FixedPoint& a, const FixedPoint& b, const FixedPoint& c);

  bool clockwise() const { return clockwise_; }
  // The set-up orders its vertices clockwise; vertex i of the set-up is input vertex order(i).
  int order(int i) const { return order_[i]; }

  // Pixels whose centres lie within the triangle's bounding box.
  PixelRect Bounds() const { return bounds_; }

  bool Covers(int x, int y) const;

  // Interpolation weights of set-up vertices 1 and 2 at the centre of pixel (x, y).
  void Weights(int x, int y, double& w1, double& w2) const;

  // Covered pixels of row y, found from the edges directly; false when there are none.
  bool RowSpan(int y, int& x0, int& x1) const;

 private:
  struct Edge {
    int64_t dx = 0, dy = 0, x0 = 0, y0 = 0;
    int64_t bias = 0;  // 0 for top and left edges, 1 otherwise
    int64_t At(int64_t px, int64_t py) const { return dx * (py - y0) - dy * (px - x0); }
  };
  Edge edges_[3];  // edge i runs from set-up vertex i to vertex i + 1
  FixedPoint v_[3];
  int order_[3] = {0, 1, 2};
  int64_t area_ = 0;
  bool clockwise_ = true;
  PixelRect bounds_;
};

// When the quad v0..v3 is an axis-aligned rectangle with its corners in order, the pixels
// its two triangles (0, 1, 2) and (0, 2, 3) cover together: those whose centres lie in
// [left, right) x [top, bottom). `clockwise` gives its facing. False for any other quad.
bool QuadAsRectangle(const FixedPoint v[4], PixelRect& pixels, bool& clockwise);

}  // namespace hostgpu

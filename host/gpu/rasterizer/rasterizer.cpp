/*
 * Works out which pixels a triangle or rectangle covers, using integer arithmetic on snapped
 * coordinates. Triangle::Setup turns three snapped points into edge functions that are positive
 * inside, and the coverage, weight and row queries evaluate them at pixel centres, so Setup must
 * have returned true first. Covers tests a single pixel while RowSpan solves the same inequalities
 * for a whole row; a change to the edge rule has to keep the two in agreement, and the rectangle
 * shortcut with them.
 */
#include "rasterizer.h"

#include <algorithm>
#include <cmath>

#include <tevtest/registers.h>

#include "../bits.h"

namespace hostgpu {
namespace {

// Vertices beyond this many pixels from the origin are not rasterized (their products
// would no longer fit the 64-bit edge arithmetic comfortably).
constexpr float kMaxCoordinate = 4194304.0f;  // 2^22

// C++ division truncates towards zero, so a negative inexact quotient is moved down by one: -7 /
// 16 gives 0, corrected to -1.
int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  int64_t q = n / d;
  if ((n % d) != 0 && n < 0) --q;
  return q;
}

int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// Pixel 3 has its centre at 3 * 16 + 8 = 56.
int64_t Centre(int pixel) { return int64_t{pixel} * kSubpixels + kSubpixels / 2; }

int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
}

}  // namespace

bool SnapVertex(const ScreenVertex& v, FixedPoint& out) {
  // The comparisons are negated so that a NaN coordinate is refused as well; a plain >= test would
  // let it through.
  if (!v.valid || !(std::fabs(v.x) < kMaxCoordinate) || !(std::fabs(v.y) < kMaxCoordinate))
    return false;
  // Halves round away from zero: 1.03125 is 16.5 sixteenths and becomes 17.
  out.x = std::llround(static_cast<double>(v.x) * kSubpixels);
  out.y = std::llround(static_cast<double>(v.y) * kSubpixels);
  return true;
}

// Rectangles that do not meet give x1 < x0 or y1 < y0, which Empty() recognises.
PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

RasterWindow DecodeRasterWindow(const GpuState& state) {
  RasterWindow w;
  const uint32_t tl = state.bp[TEVTEST_BP_SCISSOR_TOP_LEFT];
  const uint32_t br = state.bp[TEVTEST_BP_SCISSOR_BOTTOM_RIGHT];
  const uint32_t offset = state.bp[TEVTEST_BP_SCISSOR_OFFSET];
  w.origin_x = static_cast<int>(2 * Bits(offset, 0, 10));
  w.origin_y = static_cast<int>(2 * Bits(offset, 10, 10));
  const PixelRect scissor{static_cast<int>(Bits(tl, 12, 11)), static_cast<int>(Bits(tl, 0, 11)),
                          static_cast<int>(Bits(br, 12, 11)), static_cast<int>(Bits(br, 0, 11))};
  // In rasterizer coordinates like the scissor, with inclusive ends: an offset field of 171 puts
  // the origin at 342 and the last column at 981.
  const PixelRect efb{w.origin_x, w.origin_y, w.origin_x + 639, w.origin_y + 527};
  w.clip = Intersect(scissor, efb);
  return w;
}

bool IsCulled(unsigned cull_mode, bool clockwise) {
  switch (cull_mode & 3) {
    case 1:
      return !clockwise;  // back faces
    case 2:
      return clockwise;  // front faces
    case 3:
      return true;
    default:
      return false;
  }
}

bool Triangle::Setup(const FixedPoint& a, const FixedPoint& b, const FixedPoint& c) {
  // Twice the signed area. (0, 0), (16, 0), (0, 16) gives 256, positive and so clockwise with y
  // downwards.
  area_ = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area_ == 0) return false;
  clockwise_ = area_ > 0;
  v_[0] = a;
  order_[0] = 0;
  if (clockwise_) {
    v_[1] = b, v_[2] = c;
    order_[1] = 1, order_[2] = 2;
  } else {
    // Exchanging two vertices flips the sign, so the interior is on the positive side of all three
    // edges for either facing. `order_` lets callers find the matching input vertex.
    v_[1] = c, v_[2] = b;
    order_[1] = 2, order_[2] = 1;
    area_ = -area_;
  }
  for (int i = 0; i < 3; ++i) {
    const FixedPoint& p = v_[i];
    const FixedPoint& q = v_[(i + 1) % 3];
    Edge& e = edges_[i];
    e.dx = q.x - p.x;
    e.dy = q.y - p.y;
    e.x0 = p.x;
    e.y0 = p.y;
    // Clockwise with y downwards: a top edge runs rightwards, a left edge upwards.
    const bool top_or_left = (e.dy == 0 && e.dx > 0) || e.dy < 0;
    // The edge values are integers, so subtracting 1 turns "at least 0" into "greater than 0" and
    // leaves out centres exactly on the edge.
    e.bias = top_or_left ? 0 : 1;
  }
  const int64_t min_x = std::min({v_[0].x, v_[1].x, v_[2].x});
  const int64_t max_x = std::max({v_[0].x, v_[1].x, v_[2].x});
  const int64_t min_y = std::min({v_[0].y, v_[1].y, v_[2].y});
  const int64_t max_y = std::max({v_[0].y, v_[1].y, v_[2].y});
  // Centres lie at 16x + 8, so the first is rounded up and the last down. An extent of 0 to 16
  // gives pixel 0 at both ends.
  bounds_.x0 = ClampToInt(CeilDiv(min_x - kSubpixels / 2, kSubpixels));
  bounds_.x1 = ClampToInt(FloorDiv(max_x - kSubpixels / 2, kSubpixels));
  bounds_.y0 = ClampToInt(CeilDiv(min_y - kSubpixels / 2, kSubpixels));
  bounds_.y1 = ClampToInt(FloorDiv(max_y - kSubpixels / 2, kSubpixels));
  return true;
}

bool Triangle::Covers(int x, int y) const {
  const int64_t px = Centre(x), py = Centre(y);
  for (const Edge& e : edges_)
    if (e.At(px, py) - e.bias < 0) return false;
  return true;
}

// Set-up vertex 0 has the remainder, 1 - w1 - w2. The bias is left out because it decides
// coverage, not position.
void Triangle::Weights(int x, int y, double& w1, double& w2) const {
  const int64_t px = Centre(x), py = Centre(y);
  // The edge opposite a vertex, over the area, is that vertex's weight.
  w1 = static_cast<double>(edges_[2].At(px, py)) / static_cast<double>(area_);
  w2 = static_cast<double>(edges_[0].At(px, py)) / static_cast<double>(area_);
}

bool Triangle::RowSpan(int y, int& x0, int& x1) const {
  int64_t lo = bounds_.x0, hi = bounds_.x1;
  const int64_t py = Centre(y);
  for (const Edge& e : edges_) {
    // E(x) = k - 16 dy x must be >= 0 at the centre of pixel x.
    const int64_t k = e.dx * (py - e.y0) - e.dy * (kSubpixels / 2 - e.x0) - e.bias;
    // A horizontal edge does not depend on x: the row is wholly on one side of it.
    if (e.dy == 0) {
      if (k < 0) return false;
    } else if (e.dy < 0) {
      // A left edge, whose value grows with x, limits the start. Upright at 32 with dy = -16, k is
      // -384 and the start is ceil(384 / 256) = 2. The sign change keeps the divisor positive, as
      // CeilDiv needs.
      lo = std::max(lo, CeilDiv(-k, -kSubpixels * e.dy));
    } else {
      // A right edge limits the end. Upright at 40 with dy = 16, k is 511 and the end is 1;
      // without the bias it would be 2, whose centre lies on the edge.
      hi = std::min(hi, FloorDiv(k, kSubpixels * e.dy));
    }
  }
  if (lo > hi) return false;
  x0 = static_cast<int>(lo);
  x1 = static_cast<int>(hi);
  return true;
}

bool QuadAsRectangle(const FixedPoint v[4], PixelRect& pixels, bool& clockwise) {
  // The first side may run along either axis. The test is exact equality of snapped coordinates,
  // so a slightly tilted quad is refused.
  const bool horizontal_first =
      v[0].y == v[1].y && v[1].x == v[2].x && v[2].y == v[3].y && v[3].x == v[0].x;
  const bool vertical_first =
      v[0].x == v[1].x && v[1].y == v[2].y && v[2].x == v[3].x && v[3].y == v[0].y;
  if (!horizontal_first && !vertical_first) return false;
  const int64_t area =
      (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
  clockwise = area > 0;
  const int64_t left = std::min(v[0].x, v[2].x), right = std::max(v[0].x, v[2].x);
  const int64_t top = std::min(v[0].y, v[2].y), bottom = std::max(v[0].y, v[2].y);
  if (area == 0) {
    // A quad without area still counts as handled, with an empty rectangle, so the caller draws
    // nothing.
    pixels = PixelRect{};
    return true;
  }
  pixels.x0 = ClampToInt(CeilDiv(left - kSubpixels / 2, kSubpixels));
  // The extra 1 leaves out a centre exactly on the right side. For a side at 40 this ends at pixel
  // 1, and a rectangle starting at 40 begins at pixel 2, so neighbours do not overlap.
  pixels.x1 = ClampToInt(FloorDiv(right - kSubpixels / 2 - 1, kSubpixels));
  pixels.y0 = ClampToInt(CeilDiv(top - kSubpixels / 2, kSubpixels));
  pixels.y1 = ClampToInt(FloorDiv(bottom - kSubpixels / 2 - 1, kSubpixels));
  return true;
}

}  // namespace hostgpu

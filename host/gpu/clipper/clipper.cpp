#include "clipper.h"

#include <cmath>

namespace hostgpu {
namespace {

enum Plane : unsigned { kNear, kFar, kLeft, kRight, kTop, kBottom, kPlanes };

// Signed distance of clip position c from plane p, scaled by w: >= 0 inside. The guard band
// planes are those of window x and y at -kGuardBand and +kGuardBand, brought into clip space
// through the viewport (window x = x / w * scale + offset).
double Distance(const TransformSetup& s, const float c[4], unsigned p) {
  const double x = c[0], y = c[1], z = c[2], w = c[3];
  const double sx = s.viewport[0], sy = s.viewport[1];
  const double ox = s.viewport[3], oy = s.viewport[4];
  const double g = kGuardBand;
  switch (p) {
    case kNear:
      return z + w;
    case kFar:
      return -z;
    case kLeft:
      return sx * x + (ox + g) * w;
    case kRight:
      return -sx * x + (g - ox) * w;
    case kTop:
      return sy * y + (oy + g) * w;
    default:
      return -sy * y + (g - oy) * w;
  }
}

bool Outside(double distance) { return distance < 0; }  // NaN counts as inside

uint8_t Lerp(uint8_t a, uint8_t b, double t) {
  if (a == b) return a;
  const double c = a + t * (static_cast<double>(b) - static_cast<double>(a));
  if (!(c >= 0)) return 0;  // NaN too: the vertex is dropped anyway
  return static_cast<uint8_t>(c >= 255 ? 255 : std::floor(c + 0.5));
}

bool IsFinite(const ScreenVertex& v) {
  for (float c : v.clip)
    if (!std::isfinite(c)) return false;
  return true;
}

// The point where the edge from `in` (inside) to `out` (outside) crosses the plane. Always
// computed from the inside end, so that an edge shared by two triangles is cut at the same
// point for both.
ScreenVertex Intersect(const TransformSetup& s, const ScreenVertex& in, const ScreenVertex& out,
                       double d_in, double d_out) {
  const double t = d_in / (d_in - d_out);
  ScreenVertex v;
  for (int k = 0; k < 4; ++k)
    v.clip[k] = static_cast<float>(in.clip[k] + t * (double{out.clip[k]} - double{in.clip[k]}));
  for (int ch = 0; ch < 2; ++ch)
    for (int k = 0; k < 4; ++k) v.color[ch][k] = Lerp(in.color[ch][k], out.color[ch][k], t);
  ProjectToWindow(s, v);
  // An edge of one depth keeps it exactly, as it would be interpolated.
  if (in.z == out.z) v.z = in.z;
  return v;
}

}  // namespace

unsigned ClipOutcode(const TransformSetup& setup, const ScreenVertex& v) {
  if (!setup.clipping) return 0;
  if (!IsFinite(v)) return 0;  // not clipped; the rasterizer drops it
  unsigned code = 0;
  for (unsigned p = 0; p < kPlanes; ++p)
    if (Outside(Distance(setup, v.clip, p))) code |= 1u << p;
  return code;
}

size_t ClipTriangle(const TransformSetup& setup, const ScreenVertex* const tri[3],
                    const unsigned codes[3], ScreenVertex out[kMaxClippedVertices]) {
  if ((codes[0] & codes[1] & codes[2]) != 0) return 0;  // wholly outside one plane
  for (int i = 0; i < 3; ++i)
    if (!IsFinite(*tri[i])) return 0;
  const unsigned crossed = codes[0] | codes[1] | codes[2];
  ScreenVertex buffers[2][kMaxClippedVertices];
  ScreenVertex* current = buffers[0];
  ScreenVertex* next = buffers[1];
  size_t count = 3;
  for (int i = 0; i < 3; ++i) current[i] = *tri[i];
  // Only the planes a corner lies outside of can cut the triangle.
  for (unsigned p = 0; p < kPlanes && count != 0; ++p) {
    if ((crossed & (1u << p)) == 0) continue;
    double d[kMaxClippedVertices];
    for (size_t i = 0; i < count; ++i) d[i] = Distance(setup, current[i].clip, p);
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t j = (i + 1) % count;
      const bool i_in = !Outside(d[i]), j_in = !Outside(d[j]);
      // A convex polygon gains at most one vertex per plane; rounding that would make it
      // gain more leaves nothing to draw.
      if (n + (i_in ? 1 : 0) + (i_in != j_in ? 1 : 0) > kMaxClippedVertices) return 0;
      if (i_in) next[n++] = current[i];
      if (i_in && !j_in) next[n++] = Intersect(setup, current[i], current[j], d[i], d[j]);
      if (!i_in && j_in) next[n++] = Intersect(setup, current[j], current[i], d[j], d[i]);
    }
    count = n < 3 ? 0 : n;
    ScreenVertex* swap = current;
    current = next;
    next = swap;
  }
  for (size_t i = 0; i < count; ++i) out[i] = current[i];
  return count;
}

}  // namespace hostgpu

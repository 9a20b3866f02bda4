#include "triangle_drawing.h"

#include <algorithm>
#include <cmath>

#include "whole_efb_fill.h"

namespace hostgpu {
namespace {

uint32_t DepthOf(double z) {
  const double rounded = std::floor(z + 0.5);
  return static_cast<uint32_t>(std::clamp(rounded, 0.0, 16777215.0));
}

uint8_t ColorOf(double c) {
  return static_cast<uint8_t>(std::clamp(std::floor(c + 0.5), 0.0, 255.0));
}

Fragment FragmentFromTev(const TevValue& out, uint32_t depth) {
  Fragment f;
  for (int i = 0; i < 4; ++i) f.rgba[i] = static_cast<uint8_t>(out[i] & 0xFF);  // low 8 bits
  f.depth = depth;
  return f;
}

// Shades pixel (x, y) of a set-up triangle whose vertices, in set-up order, are `sv`.
// Written as a0 + w1 (a1 - a0) + w2 (a2 - a0) so that equal vertex values come out exactly.
Fragment ShadePixel(const DrawContext& ctx, const Triangle& tri, const ScreenVertex* const sv[3],
                    int x, int y) {
  double w1, w2;
  tri.Weights(x, y, w1, w2);
  uint8_t ras[2][4];
  for (int ch = 0; ch < 2; ++ch) {
    for (int k = 0; k < 4; ++k) {
      const double c0 = sv[0]->color[ch][k];
      ras[ch][k] = ColorOf(c0 + w1 * (sv[1]->color[ch][k] - c0) + w2 * (sv[2]->color[ch][k] - c0));
    }
  }
  const double z0 = sv[0]->z;
  const double z =
      z0 + w1 * (static_cast<double>(sv[1]->z) - z0) + w2 * (static_cast<double>(sv[2]->z) - z0);
  return FragmentFromTev(RunTev(ctx.tev, ras), DepthOf(z));
}

void WritePixel(DrawContext& ctx, int raw_x, int raw_y, const Fragment& f) {
  const int x = raw_x - ctx.window.origin_x, y = raw_y - ctx.window.origin_y;
  const bool alpha_passed = AlphaTestPasses(ctx.pe, f.rgba[3]);
  ctx.efb->Set(x, y, ApplyFragment(ctx.pe, f, alpha_passed, ctx.efb->Get(x, y)));
}

// Set up a triangle and decide whether it is drawn at all; `sv` receives its vertices in
// set-up order and `area` the pixels it may touch.
bool Prepare(const DrawContext& ctx, const TriangleVertices& t, Triangle& tri,
             const ScreenVertex* sv[3], PixelRect& area) {
  if (!tri.Setup(t.p[0], t.p[1], t.p[2])) return false;
  if (IsCulled(ctx.cull_mode, tri.clockwise())) return false;
  for (int i = 0; i < 3; ++i) sv[i] = t.v[tri.order(i)];
  area = Intersect(tri.Bounds(), ctx.window.clip);
  return !area.Empty();
}

// Applies one uniform fragment to pixels, remembering the last old-to-new pair so that runs
// of equal pixels (and uniform tiles) cost one comparison each.
class UniformWriter {
 public:
  UniformWriter(const PixelEngineSetup& pe, const UniformFragment& f) : pe_(pe), f_(f) {}
  EfbPixel operator()(EfbPixel old) {
    if (!has_last_ || !(old == last_in_)) {
      last_in_ = old;
      last_out_ = ApplyFragment(pe_, f_.fragment, f_.alpha_passed, old);
      has_last_ = true;
    }
    return last_out_;
  }

 private:
  const PixelEngineSetup& pe_;
  const UniformFragment& f_;
  bool has_last_ = false;
  EfbPixel last_in_, last_out_;
};

// Writes a uniform fragment over the pixels `span(raw_y, x0, x1)` names for each row of
// `area` (rasterizer coordinates, inside the window). Work goes band by band of EFB tile
// rows: tiles that every row of the band covers completely are updated as a whole.
template <class SpanOf>
void FillUniform(DrawContext& ctx, const PixelRect& area, const UniformFragment& f, SpanOf&& span) {
  if (!FragmentCanWrite(ctx.pe, f.alpha_passed)) return;
  UniformWriter writer(ctx.pe, f);
  Efb& efb = *ctx.efb;
  const int ox = ctx.window.origin_x, oy = ctx.window.origin_y;
  const int ey0 = area.y0 - oy, ey1 = area.y1 - oy;
  for (int band = ey0 >> 4; band <= (ey1 >> 4); ++band) {
    const int row0 = std::max(ey0, band * 16), row1 = std::min(ey1, band * 16 + 15);
    int sx0[16], sx1[16];
    bool has[16];
    bool all_rows = row0 == band * 16 && row1 == band * 16 + 15;
    int full0 = area.x0 - ox, full1 = area.x1 - ox;
    for (int y = row0; y <= row1; ++y) {
      const int i = y - row0;
      int x0, x1;
      has[i] = span(y + oy, x0, x1);
      if (has[i]) {
        sx0[i] = std::max(x0, area.x0) - ox;
        sx1[i] = std::min(x1, area.x1) - ox;
        has[i] = sx0[i] <= sx1[i];
      }
      if (!has[i]) {
        all_rows = false;
        continue;
      }
      full0 = std::max(full0, sx0[i]);
      full1 = std::min(full1, sx1[i]);
    }
    // Tiles [tile0, tile1] lie inside every row's span.
    int tile0 = 1, tile1 = 0;
    if (all_rows && full0 <= full1) {
      tile0 = (full0 + 15) >> 4;
      tile1 = ((full1 + 1) >> 4) - 1;
    }
    const int skip0 = tile0 * 16, skip1 = tile1 * 16 + 15;
    for (int y = row0; y <= row1; ++y) {
      const int i = y - row0;
      if (!has[i]) continue;
      for (int x = sx0[i]; x <= sx1[i]; ++x) {
        if (tile0 <= tile1 && x == skip0) {
          x = skip1;
          continue;
        }
        efb.Set(x, y, writer(efb.Get(x, y)));
      }
    }
    for (int tx = tile0; tx <= tile1; ++tx) efb.UpdateTile(tx, band, writer);
  }
}

}  // namespace

bool VerticesAreUniform(const ScreenVertex* vertices, size_t count) {
  for (size_t i = 1; i < count; ++i) {
    const ScreenVertex& a = vertices[0];
    const ScreenVertex& b = vertices[i];
    if (!(a.z == b.z)) return false;
    for (int ch = 0; ch < 2; ++ch)
      for (int k = 0; k < 4; ++k)
        if (a.color[ch][k] != b.color[ch][k]) return false;
  }
  return true;
}

UniformFragment ShadeUniform(const DrawContext& ctx, const ScreenVertex& v) {
  UniformFragment f;
  f.fragment = FragmentFromTev(RunTev(ctx.tev, v.color), DepthOf(v.z));
  f.alpha_passed = AlphaTestPasses(ctx.pe, f.fragment.rgba[3]);
  return f;
}

void DrawTriangleReference(DrawContext& ctx, const TriangleVertices& t) {
  Triangle tri;
  const ScreenVertex* sv[3];
  PixelRect area;
  if (!Prepare(ctx, t, tri, sv, area)) return;
  for (int y = area.y0; y <= area.y1; ++y)
    for (int x = area.x0; x <= area.x1; ++x)
      if (tri.Covers(x, y)) WritePixel(ctx, x, y, ShadePixel(ctx, tri, sv, x, y));
}

void DrawTriangleSpans(DrawContext& ctx, const TriangleVertices& t) {
  Triangle tri;
  const ScreenVertex* sv[3];
  PixelRect area;
  if (!Prepare(ctx, t, tri, sv, area)) return;
  for (int y = area.y0; y <= area.y1; ++y) {
    int x0, x1;
    if (!tri.RowSpan(y, x0, x1)) continue;
    for (int x = std::max(x0, area.x0); x <= std::min(x1, area.x1); ++x)
      WritePixel(ctx, x, y, ShadePixel(ctx, tri, sv, x, y));
  }
}

void DrawTriangleUniform(DrawContext& ctx, const TriangleVertices& t, const UniformFragment& f) {
  Triangle tri;
  const ScreenVertex* sv[3];
  PixelRect area;
  if (!Prepare(ctx, t, tri, sv, area)) return;
  FillUniform(ctx, area, f, [&tri](int y, int& x0, int& x1) { return tri.RowSpan(y, x0, x1); });
}

void DrawRectangleUniform(DrawContext& ctx, const PixelRect& pixels, bool clockwise,
                          const UniformFragment& f) {
  if (pixels.Empty() || IsCulled(ctx.cull_mode, clockwise)) return;
  const PixelRect area = Intersect(pixels, ctx.window.clip);
  if (area.Empty()) return;
  if (CoversWholeEfb(ctx.window, area)) {
    FillWholeEfb(ctx, f);
    return;
  }
  FillUniform(ctx, area, f, [&area](int, int& x0, int& x1) {
    x0 = area.x0;
    x1 = area.x1;
    return true;
  });
}

}  // namespace hostgpu

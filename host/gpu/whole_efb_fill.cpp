#include "whole_efb_fill.h"

namespace hostgpu {

bool CoversWholeEfb(const RasterWindow& window, const PixelRect& area) {
  return area.x0 - window.origin_x <= 0 && area.y0 - window.origin_y <= 0 &&
         area.x1 - window.origin_x >= Efb::kWidth - 1 &&
         area.y1 - window.origin_y >= Efb::kHeight - 1;
}

void FillWholeEfb(DrawContext& ctx, const UniformFragment& f) {
  if (!FragmentCanWrite(ctx.pe, f.alpha_passed)) return;
  // One call when the EFB is uniform; otherwise once per pixel of each tile that is not,
  // with the last old-to-new pair remembered, since runs of equal pixels are the rule.
  bool has_last = false;
  EfbPixel last_in, last_out;
  ctx.efb->UpdateAll([&](EfbPixel old) {
    if (!has_last || !(old == last_in)) {
      last_in = old;
      last_out = ApplyFragment(ctx.pe, f.fragment, f.alpha_passed, old);
      has_last = true;
    }
    return last_out;
  });
}

}  // namespace hostgpu

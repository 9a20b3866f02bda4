/*
 * Holds the pixels at the coarsest level that fits: one value for the EFB, one per tile, or
 * separate pixels. A write goes down a level only when it changes something, while Fill, FillTile
 * and the check over all tiles go back up.
 */
#include "efb.h"

#include <algorithm>

namespace hostgpu {

Efb::Efb() : pixels_(static_cast<size_t>(kWidth) * kHeight) { Fill(EfbPixel{0, 0xFFFFFF}); }

void Efb::Set(int x, int y, EfbPixel p) {
  if (uniform_) {
    if (value_ == p) return;
    SplitIntoTiles();
  }
  const int index = TileIndex(x >> 4, y >> 4);
  Tile& t = tiles_[index];
  if (t.uniform) {
    if (t.value == p) return;
    // While a tile is uniform its 256 slots in pixels_ are stale, so they take its value before
    // one of them changes.
    EfbPixel* first = &pixels_[static_cast<size_t>(index) * kTilePixels];
    std::fill(first, first + kTilePixels, t.value);
    t.uniform = false;
  }
  pixels_[PixelIndex(x, y)] = p;
}

void Efb::FillTile(int tx, int ty, EfbPixel p) {
  if (uniform_) {
    if (value_ == p) return;
    SplitIntoTiles();
  }
  Tile& t = tiles_[TileIndex(tx, ty)];
  t.uniform = true;
  t.value = p;
}

void Efb::Fill(EfbPixel p) {
  uniform_ = true;
  value_ = p;
}

void Efb::SplitIntoTiles() {
  for (Tile& t : tiles_) {
    t.uniform = true;
    t.value = value_;
  }
  uniform_ = false;
}

void Efb::BecomeUniformIfAllTilesAgree() {
  const Tile& first = tiles_[0];
  if (!first.uniform) return;
  for (const Tile& t : tiles_)
    if (!t.uniform || !(t.value == first.value)) return;
  uniform_ = true;
  value_ = first.value;
}

}  // namespace hostgpu

// The embedded frame buffer: 640 x 528 pixels of raw 24-bit colour and 24-bit depth.
// It is kept as 16 x 16 tiles; a tile holds one value for all its pixels until a pixel is
// written on its own, so whole-screen draws and copies work on tiles, not pixels. While
// every pixel of the EFB holds the same value, that one value is all there is: a draw over
// the whole EFB changes it once, and a copy repeats one texture block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostgpu {

struct EfbPixel {
  uint32_t color = 0;  // raw 24 bits, read through the pixel format
  uint32_t depth = 0;  // 24 bits
  friend bool operator==(const EfbPixel&, const EfbPixel&) = default;
};

class Efb {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 528;
  static constexpr int kTileSize = 16;
  static constexpr int kTilesX = kWidth / kTileSize;   // 40
  static constexpr int kTilesY = kHeight / kTileSize;  // 33

  // Colour 0, depth 0xFFFFFF everywhere.
  Efb();

  EfbPixel Get(int x, int y) const {
    if (uniform_) return value_;
    const Tile& t = tiles_[TileIndex(x >> 4, y >> 4)];
    return t.uniform ? t.value : pixels_[PixelIndex(x, y)];
  }
  void Set(int x, int y, EfbPixel p);

  // Whether every pixel of the EFB holds one value, and that value.
  bool IsUniform() const { return uniform_; }
  EfbPixel UniformValue() const { return value_; }

  bool IsTileUniform(int tx, int ty) const {
    return uniform_ || tiles_[TileIndex(tx, ty)].uniform;
  }
  // The value of a uniform tile.
  EfbPixel TileValue(int tx, int ty) const {
    return uniform_ ? value_ : tiles_[TileIndex(tx, ty)].value;
  }
  void FillTile(int tx, int ty, EfbPixel p);

  // Replaces every pixel p of the EFB with f(p). A uniform EFB stays uniform and f runs
  // once; otherwise tile by tile (UpdateTile), and an EFB whose tiles all end up holding one
  // value becomes uniform again.
  template <class F>
  void UpdateAll(F&& f) {
    if (uniform_) {
      value_ = f(value_);
      return;
    }
    for (int ty = 0; ty < kTilesY; ++ty)
      for (int tx = 0; tx < kTilesX; ++tx) UpdateTile(tx, ty, f);
    BecomeUniformIfAllTilesAgree();
  }

  // Replaces every pixel p of the tile with f(p). A uniform tile stays uniform and f runs
  // once; a tile whose pixels all end up equal becomes uniform again.
  template <class F>
  void UpdateTile(int tx, int ty, F&& f) {
    if (uniform_) SplitIntoTiles();
    Tile& t = tiles_[TileIndex(tx, ty)];
    if (t.uniform) {
      t.value = f(t.value);
      return;
    }
    EfbPixel* p = &pixels_[static_cast<size_t>(TileIndex(tx, ty)) * kTilePixels];
    bool all_equal = true;
    p[0] = f(p[0]);
    for (int i = 1; i < kTilePixels; ++i) {
      p[i] = f(p[i]);
      all_equal = all_equal && p[i] == p[0];
    }
    if (all_equal) {
      t.uniform = true;
      t.value = p[0];
    }
  }

  void Fill(EfbPixel p);

 private:
  static constexpr int kTilePixels = kTileSize * kTileSize;
  struct Tile {
    bool uniform = true;
    EfbPixel value;
  };
  static int TileIndex(int tx, int ty) { return ty * kTilesX + tx; }
  // A uniform EFB keeps its value in value_ alone; before a tile or a pixel changes on its
  // own, every tile takes that value.
  void SplitIntoTiles();
  void BecomeUniformIfAllTilesAgree();
  static size_t PixelIndex(int x, int y) {
    return static_cast<size_t>(TileIndex(x >> 4, y >> 4)) * kTilePixels + ((y & 15) << 4) +
           (x & 15);
  }

  bool uniform_ = true;  // every pixel is value_; tiles_ and pixels_ are not meaningful
  EfbPixel value_;
  std::array<Tile, kTilesX * kTilesY> tiles_;  // meaningful unless uniform_
  std::vector<EfbPixel> pixels_;  // tile by tile; meaningful for tiles that are not uniform
};

}  // namespace hostgpu

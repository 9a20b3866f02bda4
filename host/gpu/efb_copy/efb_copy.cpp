/*
 * Carries out one EFB copy: the BP registers are decoded into a CopyRequest, the rectangle is
 * written to memory as RGBA8 tiles, and the same rectangle is then cleared if the trigger asks for
 * it. The copy has to come first, because the clear overwrites the pixels it reads. A copy that is
 * refused or whose destination does not resolve is reported and writes nothing, but the clear
 * still runs. With use_tiles, both halves treat uniform or fully covered 16x16 EFB tiles as units
 * and go pixel by pixel elsewhere.
 */
#include "efb_copy.h"

#include <algorithm>
#include <cstring>

#include <tevtest/registers.h>

#include "../bits.h"
#include "../diagnostics.h"
#include "../fault_injection.h"
#include "../efb/pixel_format.h"
#include "block_copy.h"

namespace hostgpu {
namespace {

constexpr unsigned kFormatRgba8 = 6;
constexpr uint32_t kTileBytes = 64;  // one 4x4 tile of RGBA8

// Texels are numbered row by row, 0 to 15. Index 5 puts A and R in bytes 10 and 11, and G and B in
// bytes 42 and 43.
void PutTexel(uint8_t* block, int index, const uint8_t rgba[4]) {
  block[2 * index] = rgba[3];
  block[2 * index + 1] = rgba[0];
  block[32 + 2 * index] = rgba[1];
  block[33 + 2 * index] = rgba[2];
}

// Goes on after a failure so that one call reports each unsupported setting it finds; the format
// is looked at only when the copy does not go to the XFB. Gamma and the unknown bits are reported
// without refusing the copy.
bool CopyIsSupported(const CopyRequest& r) {
  bool ok = true;
  auto fail = [&ok](Unsupported what) {
    ReportUnsupported(what);
    ok = false;
  };
  if (r.to_xfb)
    fail(Unsupported::kCopyToXfb);
  else if (r.format != kFormatRgba8)
    fail(Unsupported::kCopyFormat);
  if (r.half_scale) fail(Unsupported::kCopyHalfScale);
  if (r.intensity) fail(Unsupported::kCopyIntensity);
  if (r.frame_to_field != 0) fail(Unsupported::kCopyFrameToField);
  // Drawn as if they were 0.
  if (r.gamma != 0) ReportUnsupported(Unsupported::kCopyGamma);
  if (r.unknown_bits) ReportUnsupported(Unsupported::kCopyUnknownBits);
  return ok;
}

void CopyToTexture(const CopyRequest& r, PixelFormat format, const Efb& efb,
                   const MemoryResolver& memory, bool use_tiles) {
  // Sizes round up to whole tiles, so a width of 5 gives 2 tiles. DecodeCopy makes width and
  // height at least 1, which keeps tiles_y - 1 below from wrapping.
  const uint32_t tiles_x = static_cast<uint32_t>(r.width + 3) / 4;
  const uint32_t tiles_y = static_cast<uint32_t>(r.height + 3) / 4;
  // The last row counts only the bytes written, not its full stride: 8x8 pixels with a stride of
  // 256 need 256 + 128 = 384 bytes. The sum is 64-bit so that the check against 0xFFFFFFFF comes
  // before the narrowing cast.
  const uint64_t length = uint64_t{tiles_y - 1} * r.row_stride + uint64_t{tiles_x} * kTileBytes;
  uint8_t* base = (memory && length <= 0xFFFFFFFFu)
                      ? memory(r.destination, static_cast<uint32_t>(length))
                      : nullptr;
  if (base == nullptr) {
    ReportUnsupported(Unsupported::kCopyDestinationUnresolved);
    return;
  }
  // Only a report: the copy goes on with coordinates clamped to the EFB edge.
  if (r.left + r.width > Efb::kWidth || r.top + r.height > Efb::kHeight)
    ReportUnsupported(Unsupported::kCopySourceOutsideEfb);

  if (use_tiles && efb.IsUniform()) {
    uint8_t rgba[4];
    ReadColor(format, efb.UniformValue().color, rgba);
    uint8_t block[kTileBytes];
    FillRgba8Block(rgba, block);
    WriteRepeatedBlock(base, tiles_x, tiles_y, r.row_stride, block);
    return;
  }

  // Whole 4x4 tiles are written, so a rectangle whose size is not a multiple of 4 reads
  // the EFB pixels beyond it; pixels beyond the EFB repeat its edge.
  uint32_t cached_color = 0;
  // A separate flag, because 0 is itself a possible raw colour. The key is the colour alone, so
  // neighbouring tiles of one colour share the block; the format cannot change during a copy.
  bool have_cached = false;
  uint64_t cached_block[kTileBytes / 8];  // words, so that it is copied as words
  for (uint32_t ty = 0; ty < tiles_y; ++ty) {
    uint8_t* row = base + uint64_t{ty} * r.row_stride;
    for (uint32_t tx = 0; tx < tiles_x; ++tx) {
      uint8_t* block = row + tx * kTileBytes;
      const int x0 = r.left + static_cast<int>(4 * tx);
      const int y0 = r.top + static_cast<int>(4 * ty);
      // The block must lie inside the EFB and within one 16x16 tile. With left = 14, the first
      // block spans x 14 to 17, which is tiles 0 and 1, so it is read pixel by pixel.
      if (use_tiles && x0 + 3 < Efb::kWidth && y0 + 3 < Efb::kHeight &&
          (x0 >> 4) == ((x0 + 3) >> 4) && (y0 >> 4) == ((y0 + 3) >> 4) &&
          efb.IsTileUniform(x0 >> 4, y0 >> 4)) {
        const uint32_t color = efb.TileValue(x0 >> 4, y0 >> 4).color;
        if (!have_cached || color != cached_color) {
          uint8_t rgba[4];
          ReadColor(format, color, rgba);
          uint8_t bytes[kTileBytes];
          FillRgba8Block(rgba, bytes);
          std::memcpy(cached_block, bytes, kTileBytes);
          cached_color = color;
          have_cached = true;
        }
        std::memcpy(block, cached_block, kTileBytes);
        continue;
      }
      for (int i = 0; i < 16; ++i) {
        const int x = std::min(x0 + (i & 3), Efb::kWidth - 1);
        const int y = std::min(y0 + (i >> 2), Efb::kHeight - 1);
        uint8_t rgba[4];
        ReadColor(format, efb.Get(x, y).color, rgba);
        PutTexel(block, i, rgba);
      }
    }
  }
}

// The clear writes the clear colour through the pixel format and the clear depth, honouring
// the colour, alpha and depth update switches as drawing does.
void ClearRectangle(const GpuState& state, const CopyRequest& r, PixelFormat format, Efb& efb,
                    bool use_tiles) {
  const uint32_t ar = state.bp[TEVTEST_BP_CLEAR_ALPHA_RED],
                 gb = state.bp[TEVTEST_BP_CLEAR_GREEN_BLUE];
  const uint8_t rgba[4] = {static_cast<uint8_t>(Bits(ar, TEVTEST_CLEAR_RED)),
                           static_cast<uint8_t>(Bits(gb, TEVTEST_CLEAR_GREEN)),
                           static_cast<uint8_t>(Bits(gb, TEVTEST_CLEAR_BLUE)),
                           static_cast<uint8_t>(Bits(ar, TEVTEST_CLEAR_ALPHA))};
  const uint32_t depth = Bits(state.bp[TEVTEST_BP_CLEAR_DEPTH], TEVTEST_CLEAR_DEPTH_VALUE);
  const uint32_t blend = state.bp[TEVTEST_BP_BLEND_MODE];
  const bool color_update = Bits(blend, 3, 1) != 0;
  const bool alpha_update = Bits(blend, 4, 1) != 0;
  const bool depth_update = Bits(state.bp[TEVTEST_BP_Z_MODE], 4, 1) != 0;
  // Takes and returns a pixel by value, so the same function serves single pixels and whole tiles.
  // Parts whose update switch is off keep their old contents.
  auto clear = [&](EfbPixel p) {
    p.color = WriteColor(format, p.color, rgba, color_update, alpha_update);
    if (depth_update) p.depth = depth;
    return p;
  };
  const int x0 = r.left, y0 = r.top;
  // Inclusive bounds, cut to the EFB. A rectangle that starts beyond the edge gets x1 < x0 or y1 <
  // y0, and nothing is cleared.
  const int x1 = std::min(r.left + r.width, Efb::kWidth) - 1;
  const int y1 = std::min(r.top + r.height, Efb::kHeight) - 1;
  auto whole_tile = [&](int tx, int ty) {
    return use_tiles && tx * 16 >= x0 && tx * 16 + 15 <= x1 && ty * 16 >= y0 && ty * 16 + 15 <= y1;
  };
  // Pixels outside whole tiles are cleared here and whole tiles in the second pass. Both passes
  // use the same test, so each pixel is cleared once. For left 8 and width 40, x 8 to 15 goes by
  // pixel and, where the rows cover them too, tiles 1 and 2 go whole.
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (whole_tile(x >> 4, y >> 4)) {
        // Moves to the tile's last column, and ++x then enters the next tile: 16 becomes 31, then
        // 32.
        x |= 15;
        continue;
      }
      efb.Set(x, y, clear(efb.Get(x, y)));
    }
  }
  for (int ty = y0 >> 4; ty <= (y1 >> 4); ++ty)
    for (int tx = x0 >> 4; tx <= (x1 >> 4); ++tx)
      if (whole_tile(tx, ty)) efb.UpdateTile(tx, ty, clear);
}

}  // namespace

void FillRgba8Block(const uint8_t rgba[4], uint8_t block[64]) {
  // The same (A, R) pair 16 times, then the same (G, B) pair: each half is one 16-bit
  // pattern, spread over 64-bit words.
  const uint8_t ar[2] = {rgba[3], rgba[0]}, gb[2] = {rgba[1], rgba[2]};
  uint16_t ar16, gb16;
  std::memcpy(&ar16, ar, 2);
  std::memcpy(&gb16, gb, 2);
  // The multiplication repeats the 16 bits in four lanes without carries: 0x1234 becomes
  // 0x1234123412341234. As memcpy both loads and stores the pair, its byte order in memory holds
  // on any host.
  const uint64_t ar64 = ar16 * 0x0001000100010001ull, gb64 = gb16 * 0x0001000100010001ull;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(block + 8 * i, &ar64, 8);
    std::memcpy(block + 32 + 8 * i, &gb64, 8);
  }
}

CopyRequest DecodeCopy(const GpuState& state) {
  CopyRequest r;
  const uint32_t tl = state.bp[TEVTEST_BP_COPY_SOURCE_TOP_LEFT],
                 wh = state.bp[TEVTEST_BP_COPY_SOURCE_SIZE],
                 trigger = state.bp[TEVTEST_BP_COPY_TRIGGER];
  r.left = static_cast<int>(Bits(tl, TEVTEST_COPY_LEFT));
  r.top = static_cast<int>(Bits(tl, TEVTEST_COPY_TOP));
  // The size fields hold the size minus one: 639 means 640 pixels.
  r.width = static_cast<int>(Bits(wh, TEVTEST_COPY_WIDTH)) + 1;
  r.height = static_cast<int>(Bits(wh, TEVTEST_COPY_HEIGHT)) + 1;
  const uint32_t destination = state.bp[TEVTEST_BP_COPY_DESTINATION],
                 stride = state.bp[TEVTEST_BP_COPY_DESTINATION_STRIDE];
  // Address and stride are in units of 32 bytes, so an address field of 0x1000 means 0x20000.
  r.destination = Bits(destination, TEVTEST_COPY_DESTINATION_ADDRESS) << 5;
  r.row_stride = Bits(stride, TEVTEST_COPY_DESTINATION_STRIDE_UNITS) * 32;
  r.format = tevtest_copy_format(trigger);
  r.gamma = Bits(trigger, TEVTEST_COPY_TRIGGER_GAMMA);
  r.unknown_bits =
      Bits(trigger, 2, 1) != 0 || Bits(trigger, 10, 1) != 0 || Bits(trigger, 16, 1) != 0;
  r.half_scale = Bits(trigger, TEVTEST_COPY_TRIGGER_HALF_SCALE) != 0;
  r.clear = Bits(trigger, TEVTEST_COPY_TRIGGER_CLEAR) != 0;
  r.frame_to_field = Bits(trigger, TEVTEST_COPY_TRIGGER_FRAME_TO_FIELD);
  r.to_xfb = Bits(trigger, 14, 1) != 0;
  r.intensity = Bits(trigger, 15, 1) != 0;
  return r;
}

void ExecuteEfbCopy(const GpuState& state, Efb& efb, const MemoryResolver& memory, bool use_tiles) {
  const CopyRequest r = DecodeCopy(state);
  const PixelFormat format = DecodePixelFormat(state.bp[TEVTEST_BP_PE_CONTROL]);
  // The support check runs first, so its reports appear even when the injected fault suppresses
  // the write.
  if (CopyIsSupported(r) && !FaultInjected(Fault::kEfbCopyWritesNothing))
    CopyToTexture(r, format, efb, memory, use_tiles);
  if (r.clear) ClearRectangle(state, r, format, efb, use_tiles);
}

}  // namespace hostgpu

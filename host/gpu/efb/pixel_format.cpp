/*
 * Converts between 8-bit RGBA and the raw 24-bit EFB colour word. DecodePixelFormat picks the
 * layout from the PE control word, and WriteColor and ReadColor must pack and unpack that layout
 * alike. Narrow channels lose their low bits on writing and are widened again on reading.
 */
#include "pixel_format.h"

#include <tevtest/registers.h>

#include "../bits.h"
#include "../diagnostics.h"
#include "../fault_injection.h"

namespace hostgpu {
namespace {

uint8_t ExpandEfb6(uint32_t v) {
  if (FaultInjected(Fault::kSixBitExpandWithoutTopBits)) return static_cast<uint8_t>(v << 2);
  // Repeating the top bits at the bottom makes the result span the full range: 63 becomes 252 | 3
  // = 255, and 0 stays 0.
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

uint8_t ExpandEfb5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

}  // namespace

PixelFormat DecodePixelFormat(uint32_t pe_control) {
  const uint32_t f = Bits(pe_control, TEVTEST_PE_CONTROL_PIXEL_FORMAT);
  // The cast needs the enumerators to match field values 0 to 2; other values are reported and
  // treated as kRgb8Z24.
  if (f <= 2) return static_cast<PixelFormat>(f);
  ReportUnsupported(Unsupported::kPixelFormat);
  return PixelFormat::kRgb8Z24;
}

uint32_t WriteColor(PixelFormat format, uint32_t raw, const uint8_t rgba[4], bool color,
                    bool alpha) {
  uint32_t bits = 0, mask = 0;
  switch (format) {
    case PixelFormat::kRgb8Z24:
      bits = (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) | rgba[2];
      mask = color ? 0xFFFFFFu : 0;
      break;
    case PixelFormat::kRgba6Z24:
      // The top six bits of each channel: R 18-23, G 12-17, B 6-11, A 0-5.
      bits = (static_cast<uint32_t>(rgba[0] >> 2) << 18) |
             (static_cast<uint32_t>(rgba[1] >> 2) << 12) |
             (static_cast<uint32_t>(rgba[2] >> 2) << 6) | static_cast<uint32_t>(rgba[3] >> 2);
      mask = (color ? 0xFFFFC0u : 0) | (alpha ? 0x3Fu : 0);
      break;
    case PixelFormat::kRgb565Z16:
      // R 11-15, G 5-10, B 0-4; bits 16-23 are not used.
      bits = (static_cast<uint32_t>(rgba[0] >> 3) << 11) |
             (static_cast<uint32_t>(rgba[1] >> 2) << 5) | static_cast<uint32_t>(rgba[2] >> 3);
      mask = color ? 0xFFFFu : 0;
      break;
  }
  // Bits outside the mask keep their old value, so with both writes off raw comes back unchanged.
  // Only kRgba6Z24 stores alpha; in the other formats the alpha flag has no effect.
  return (raw & ~mask) | (bits & mask);
}

void ReadColor(PixelFormat format, uint32_t raw, uint8_t rgba[4]) {
  switch (format) {
    case PixelFormat::kRgb8Z24:
      rgba[0] = static_cast<uint8_t>(raw >> 16);
      rgba[1] = static_cast<uint8_t>(raw >> 8);
      rgba[2] = static_cast<uint8_t>(raw);
      rgba[3] = 255;
      break;
    case PixelFormat::kRgba6Z24:
      rgba[0] = ExpandEfb6(Bits(raw, 18, 6));
      rgba[1] = ExpandEfb6(Bits(raw, 12, 6));
      rgba[2] = ExpandEfb6(Bits(raw, 6, 6));
      rgba[3] = ExpandEfb6(Bits(raw, 0, 6));
      break;
    case PixelFormat::kRgb565Z16:
      rgba[0] = ExpandEfb5(Bits(raw, 11, 5));
      rgba[1] = ExpandEfb6(Bits(raw, 5, 6));
      rgba[2] = ExpandEfb5(Bits(raw, 0, 5));
      rgba[3] = 255;
      break;
  }
}

}  // namespace hostgpu

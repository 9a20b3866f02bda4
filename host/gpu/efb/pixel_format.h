// How colours are held in the EFB's raw 24 bits per pixel under each pixel format. The
// format only says how the bits are read and written: switching it reinterprets them.
#pragma once

#include <cstdint>

namespace hostgpu {

enum class PixelFormat : uint8_t { kRgb8Z24 = 0, kRgba6Z24 = 1, kRgb565Z16 = 2 };

// The pixel format of PE control (BP 0x43 bits 0-2); formats the model does not draw in are
// reported and read as RGB8_Z24.
PixelFormat DecodePixelFormat(uint32_t pe_control);

// True when the format stores alpha.
constexpr bool HasAlpha(PixelFormat f) { return f == PixelFormat::kRgba6Z24; }

// Writes r, g, b (when `color`) and a (when `alpha`, and the format keeps alpha) into `raw`;
// bits the format does not use, or that are masked off, keep their old values.
uint32_t WriteColor(PixelFormat format, uint32_t raw, const uint8_t rgba[4], bool color,
                    bool alpha);

// The colour as the EFB copy reads it: channels with fewer than 8 bits expanded by repeating
// their top bits, alpha 255 in formats without alpha.
void ReadColor(PixelFormat format, uint32_t raw, uint8_t rgba[4]);

}  // namespace hostgpu

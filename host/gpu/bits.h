// Small helpers for taking register words apart by bit position.
#pragma once

#include <bit>
#include <cstdint>

namespace hostgpu {

// `width` bits of `word` starting at bit `pos`.
constexpr uint32_t Bits(uint32_t word, unsigned pos, unsigned width) {
  return (word >> pos) & ((width >= 32) ? ~0u : ((1u << width) - 1u));
}

// A `width`-bit two's-complement field as a signed value.
constexpr int32_t SignExtend(uint32_t value, unsigned width) {
  const uint32_t sign = 1u << (width - 1);
  value &= (sign << 1) - 1u;
  return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

// XF registers and matrix memory hold floats as their bit patterns.
inline float WordAsFloat(uint32_t word) { return std::bit_cast<float>(word); }

inline uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace hostgpu

// XF registers: the transform and lighting unit.
//
// XF words carry no address; the address travels in the XF load packet. The system loads
// the clip mode at 0x1005, the number of colour channels at 0x1009, the LitChannel words of
// colour channel 0 at 0x100E and alpha channel 0 at 0x1010, the viewport at 0x101A-0x101F
// and the projection at 0x1020-0x1026.

#pragma once

#include <cstdint>
#include <type_traits>

#include "Common/BitField.h"

// Lighting channel control
union LitChannel
{
  BitField<0, 1, std::uint32_t> matsource;  // 0: the material colour register, 1: vertex colour
  BitField<1, 1, std::uint32_t> enablelighting;
  BitField<2, 4, std::uint32_t> lightMask0_3;  // one bit per light
  BitField<6, 1, std::uint32_t> ambsource;     // 0: the ambient colour register, 1: vertex colour
  BitField<7, 2, std::uint32_t> diffusefunc;
  BitField<9, 2, std::uint32_t> attnfunc;
  BitField<11, 4, std::uint32_t> lightMask4_7;
  std::uint32_t hex;
};

static_assert(std::is_trivially_copyable_v<LitChannel> && sizeof(LitChannel) == 4);

// The GPU's register file, as the command processor keeps it and the pixel pipeline reads it.
// Words are stored as the hardware holds them; every unit decodes the bits it needs itself.
#pragma once

#include <tevtest/registers.h>

#include <array>
#include <cstdint>

namespace hostgpu {

struct GpuState {
  // BP registers by address; each holds the 24 content bits of the last load.
  std::array<uint32_t, 0x100> bp{};
  // CP registers by address (vertex descriptor, attribute formats, ...).
  std::array<uint32_t, 0x100> cp{};
  // XF registers, indexed by address - TEVTEST_XF_REGISTER_FIRST.
  std::array<uint32_t, TEVTEST_XF_REGISTER_COUNT> xf_regs{};
  // XF memory 0x0000-0x07FF (position/texture matrices, normal matrices, post matrices,
  // lights), raw 32-bit words; floats are kept as their bit patterns.
  std::array<uint32_t, 0x800> xf_mem{};
};

}  // namespace hostgpu

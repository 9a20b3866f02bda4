// The GPU's register file, as the command processor keeps it and the pixel pipeline reads it.
// Words are stored as the hardware holds them; every unit decodes the bits it needs itself.
#pragma once

#include <array>
#include <cstdint>

namespace hostgpu {

struct GpuState {
  // BP registers by address; each holds the 24 content bits of the last load.
  std::array<uint32_t, 0x100> bp{};
  // CP registers by address (vertex descriptor 0x50/0x60, attribute formats 0x70-0x97, ...).
  std::array<uint32_t, 0x100> cp{};
  // XF registers 0x1000-0x10FF, indexed by address - 0x1000.
  std::array<uint32_t, 0x100> xf_regs{};
  // XF memory 0x0000-0x07FF (position/texture matrices, normal matrices, post matrices,
  // lights), raw 32-bit words; floats are kept as their bit patterns.
  std::array<uint32_t, 0x800> xf_mem{};
};

}  // namespace hostgpu

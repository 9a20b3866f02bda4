// The texture environment: up to 16 stages, each a colour and an alpha combiner over the
// TEV registers, the rasterized colour, konst values and fixed constants. Texturing is not
// modelled: TexColor and TexAlpha read 0.
#pragma once

#include <array>
#include <cstdint>

#include "../gpu_state.h"
#include "tev_combiner.h"

namespace hostgpu {

// r, g, b, a of one TEV value; registers hold signed 11-bit values.
using TevValue = std::array<int, 4>;

// The colour registers (prev and colour 0-2) and the konst colours K0-K3, as BP loads to
// 0xE0-0xE7 leave them: a word with type bit 23 set loads the konst colour, otherwise the
// colour register. Each stage chain starts from these values for every pixel.
struct TevRegisterFile {
  std::array<TevValue, 4> color{};  // signed 11-bit
  std::array<TevValue, 4> konst{};  // 8-bit
  void Load(uint8_t address, uint32_t content);
};

struct TevStage {
  uint8_t color_arg[4] = {15, 15, 15, 15};  // a, b, c, d
  uint8_t alpha_arg[4] = {7, 7, 7, 7};
  CombinerMode color_mode, alpha_mode;
  int ras_channel = 0;                 // 0 colour 0, 1 colour 1, -1 zero
  uint8_t ras_swap[4] = {0, 1, 2, 3};  // output component i takes source component ras_swap[i]
  TevValue konst_color{};              // kcsel value (alpha unused)
  int konst_alpha = 0;                 // kasel value
};

struct TevConfig {
  unsigned stage_count = 1;
  std::array<TevStage, 16> stages{};
  std::array<TevValue, 4> initial{};  // the colour registers at the start of each pixel
};

// The stages the gen mode enables, with their inputs resolved against `registers`.
TevConfig DecodeTev(const GpuState& state, const TevRegisterFile& registers);
// The same into `config`, writing only the enabled stages (the others keep whatever they
// held; nothing reads them).
void DecodeTevInto(const GpuState& state, const TevRegisterFile& registers, TevConfig& config);

// The konst selector values: kcsel (colour) and kasel (alpha) of `sel`.
TevValue KonstColor(unsigned sel, const std::array<TevValue, 4>& konst);
int KonstAlpha(unsigned sel, const std::array<TevValue, 4>& konst);

// Runs the stage chain for one pixel whose colour channels are `ras` (channel, r g b a).
// Returns the last stage's result, each channel signed 11-bit.
TevValue RunTev(const TevConfig& config, const uint8_t ras[2][4]);

// One stage on its own, from the registers `regs` (updated with its outputs); `ras` is the
// stage's rasterized colour after its swap table. Returns the stage's result.
TevValue RunTevStage(const TevStage& stage, const int ras[4], std::array<TevValue, 4>& regs);

}  // namespace hostgpu

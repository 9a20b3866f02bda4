/*
 * Models the TEV as a chain of stages working on four colour registers. Register loads are sorted
 * into signed colour registers and 8-bit konst registers as they arrive. Decoding then resolves
 * each active stage's arguments, modes, swap table and konst values into a configuration, so
 * running the stages needs no GPU state, and a later load has no effect until the next decode.
 * Stages pass values on through the register array, which makes their order matter, and the last
 * stage's result is the output. Unsupported inputs are reported while decoding and not per pixel.
 */
#include "tev.h"

#include <tevtest/registers.h>

#include "../bits.h"
#include "../diagnostics.h"
#include "../fault_injection.h"

namespace hostgpu {
namespace {

// Konst fractions 1, 7/8, 3/4, 5/8, 1/2, 3/8, 1/4, 1/8: the ones above one half come out
// one below a multiple of 32, the others exactly on it.
constexpr int kKonstFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};

// `sel` must be below 8, which both callers check. The first fault replaces the table by a
// truncating division: selector 4 gives 255 * 4 / 8 = 127 instead of 128.
int KonstFraction(unsigned sel) {
  if (FaultInjected(Fault::kKonstFractionsRoundDown)) return 255 * static_cast<int>(8 - sel) / 8;
  if (sel == 5 && FaultInjected(Fault::kKonstThreeEighthsOffByOne)) return 95;
  return kKonstFractions[sel];
}

// Holds references, so it must not outlive the stage call. `regs` is the live array that the stage
// itself writes once its arguments have been read.
struct Inputs {
  const std::array<TevValue, 4>& regs;
  const int* ras;
  const TevStage& stage;
};

// Colour argument: 0-7 the registers and their alphas, 8/9 texture (0), 10/11 rasterized
// colour and alpha, 12 one, 13 half, 14 konst, 15 zero.
void ColorArg(const Inputs& in, unsigned arg, int out[3]) {
  // The upper bits pick the register and the lowest bit its alpha: argument 5 is the alpha of
  // register 2, spread over three channels.
  if (arg < 8) {
    const TevValue& r = in.regs[arg >> 1];
    if (arg & 1) {
      out[0] = out[1] = out[2] = r[3];
    } else {
      out[0] = r[0], out[1] = r[1], out[2] = r[2];
    }
    return;
  }
  switch (arg) {
    case 10:
      out[0] = in.ras[0], out[1] = in.ras[1], out[2] = in.ras[2];
      return;
    case 11:
      out[0] = out[1] = out[2] = in.ras[3];
      return;
    case 12:
      out[0] = out[1] = out[2] = 255;
      return;
    case 13:
      out[0] = out[1] = out[2] = FaultInjected(Fault::kHalfIs127) ? 127 : 128;
      return;
    case 14:
      out[0] = in.stage.konst_color[0], out[1] = in.stage.konst_color[1];
      out[2] = in.stage.konst_color[2];
      return;
    default:
      out[0] = out[1] = out[2] = 0;
      return;  // texture colour/alpha, zero
  }
}

// Alpha argument: 0-3 the registers' alphas, 4 texture (0), 5 rasterized, 6 konst, 7 zero.
int AlphaArg(const Inputs& in, unsigned arg) {
  switch (arg) {
    case 0:
    case 1:
    case 2:
    case 3:
      return in.regs[arg][3];
    case 5:
      return in.ras[3];
    case 6:
      return in.stage.konst_alpha;
    default:
      return 0;
  }
}

// The colour argument that reads the colour of the source an alpha argument names.
constexpr uint8_t kColorOfAlphaArg[8] = {0, 2, 4, 6, 8, 10, 14, 15};

// Component 0 goes into the lowest byte, so the last one packed weighs most in a comparison: {1,
// 2, 3} with two components gives 0x0201. Just the low 8 bits of each value take part, so -1
// counts as 255.
uint32_t Pack(const int v[3], unsigned components) {
  uint32_t packed = 0;
  for (unsigned i = 0; i < components; ++i) packed |= static_cast<uint32_t>(v[i] & 0xFF) << (8 * i);
  return packed;
}

}  // namespace

void TevRegisterFile::Load(uint8_t address, uint32_t content) {
  if (address < TEVTEST_BP_TEV_REGISTER_FIRST || address > TEVTEST_BP_TEV_REGISTER_LAST) return;
  // Addresses go in pairs: offsets 2 and 3 from the first both mean index 1, one for red and
  // alpha, the other for blue and green.
  const unsigned index = (address - TEVTEST_BP_TEV_REGISTER_FIRST) >> 1;
  // The same addresses reach both register banks; the loaded word itself says which.
  const bool konst_type = Bits(content, TEVTEST_TEV_REGISTER_KONST) != 0;
  const bool unsigned_fields = !konst_type && FaultInjected(Fault::kRegistersNotSignExtended);
  const int low_field = static_cast<int>(Bits(content, TEVTEST_TEV_REGISTER_LOW));
  const int high_field = static_cast<int>(Bits(content, TEVTEST_TEV_REGISTER_HIGH));
  // An 11-bit signed field runs from -1024 to 1023: 0x7FF becomes -1 and 0x400 becomes -1024.
  // Konst values are then cut to 8 bits, so -1 ends up as 255.
  const int low = unsigned_fields ? low_field : SignExtend(static_cast<uint32_t>(low_field), 11);
  const int high = unsigned_fields ? high_field : SignExtend(static_cast<uint32_t>(high_field), 11);
  TevValue& target = konst_type ? konst[index] : color[index];
  // The konst colours are 8-bit registers.
  const int lo = konst_type ? (low & 0xFF) : low;
  const int hi = konst_type ? (high & 0xFF) : high;
  // Each load replaces two components and leaves the other two standing, so a full colour takes
  // two loads.
  if ((address & 1) == 0) {
    target[0] = lo;  // red
    target[3] = hi;  // alpha
  } else {
    target[2] = lo;  // blue
    target[1] = hi;  // green
  }
}

TevValue KonstColor(unsigned sel, const std::array<TevValue, 4>& konst) {
  sel &= 31;
  if (sel < 8) {
    const int f = KonstFraction(sel);
    return {f, f, f, f};
  }
  if (sel < 12) return {0, 0, 0, 0};
  if (sel < 16) return konst[sel - 12];
  // Counted from 16, the low two bits pick the register and the next two the component: 21 gives
  // register 1, component 1, its green, copied to all four channels.
  const int v = konst[sel & 3][(sel - 16) >> 2];  // K_R 16-19, K_G 20-23, K_B 24-27, K_A 28-31
  return {v, v, v, v};
}

// Follows KonstColor's selector ranges except for 12-15, so the two must be changed together.
int KonstAlpha(unsigned sel, const std::array<TevValue, 4>& konst) {
  sel &= 31;
  if (sel < 8) return KonstFraction(sel);
  if (sel < 12) return 0;
  // The whole-colour selectors give no alpha.
  if (sel < 16) return FaultInjected(Fault::kKonstAlphaWholeColourReadsRed) ? konst[sel - 12][0] : 0;
  return konst[sel & 3][(sel - 16) >> 2];
}

TevConfig DecodeTev(const GpuState& state, const TevRegisterFile& registers) {
  TevConfig config;
  DecodeTevInto(state, registers, config);
  return config;
}

// Writes over an existing configuration, which lets the caller reuse it between draws. Entries
// past `stage_count` keep whatever an earlier decode left and must not be read.
void DecodeTevInto(const GpuState& state, const TevRegisterFile& registers, TevConfig& config) {
  // The field holds the count less one, so at least one stage runs.
  config.stage_count = Bits(state.bp[TEVTEST_BP_GEN_MODE], TEVTEST_GEN_MODE_TEV_STAGES) + 1;
  config.initial = registers.color;
  for (unsigned s = 0; s < config.stage_count; ++s) {
    TevStage& st = config.stages[s];
    const uint32_t cc = state.bp[TEVTEST_BP_TEV_COLOR_ENV_FIRST + 2 * s];
    const uint32_t ac = state.bp[TEVTEST_BP_TEV_ALPHA_ENV_FIRST + 2 * s];
    st.color_arg[0] = static_cast<uint8_t>(Bits(cc, TEVTEST_TEV_COLOR_A));
    st.color_arg[1] = static_cast<uint8_t>(Bits(cc, TEVTEST_TEV_COLOR_B));
    st.color_arg[2] = static_cast<uint8_t>(Bits(cc, TEVTEST_TEV_COLOR_C));
    st.color_arg[3] = static_cast<uint8_t>(Bits(cc, TEVTEST_TEV_COLOR_D));
    st.alpha_arg[0] = static_cast<uint8_t>(Bits(ac, TEVTEST_TEV_ALPHA_A));
    st.alpha_arg[1] = static_cast<uint8_t>(Bits(ac, TEVTEST_TEV_ALPHA_B));
    st.alpha_arg[2] = static_cast<uint8_t>(Bits(ac, TEVTEST_TEV_ALPHA_C));
    st.alpha_arg[3] = static_cast<uint8_t>(Bits(ac, TEVTEST_TEV_ALPHA_D));
    st.color_mode = DecodeCombinerMode(cc);
    st.alpha_mode = DecodeCombinerMode(ac);
    for (unsigned i = 0; i < 4; ++i) {
      if (st.color_arg[i] == 8 || st.color_arg[i] == 9 || st.alpha_arg[i] == 4)
        ReportUnsupported(Unsupported::kTexturing);
    }

    const uint32_t order = state.bp[TEVTEST_BP_TEV_ORDER_FIRST + s / 2];
    // Two stages share an order word: stage 2 reads bits 7-9 of the second word and stage 3 bits
    // 19-21 of the same word.
    const unsigned chan = Bits(order, (s & 1) ? 19 : 7, 3);
    if (chan <= 1) {
      st.ras_channel = static_cast<int>(chan);
    } else {
      // -1 makes RunTev feed zeros to the stage. Selector 7 gets there without a report.
      st.ras_channel = -1;
      if (chan == 5 || chan == 6)
        ReportUnsupported(Unsupported::kBumpAlphaChannel);
      else if (chan != 7)
        ReportUnsupported(Unsupported::kUnknownColorChannel);
    }

    // The alpha combiner's rswap picks one of four swap tables, each spread over two
    // konst-select registers.
    const unsigned table = Bits(ac, TEVTEST_TEV_ALPHA_RSWAP);
    // Table 2 sits in the fifth and sixth words: the first of them names the sources for red and
    // green, the second those for blue and alpha.
    const uint32_t swap_rg = state.bp[TEVTEST_BP_TEV_KONST_SELECT_FIRST + 2 * table];
    const uint32_t swap_ba = state.bp[TEVTEST_BP_TEV_KONST_SELECT_FIRST + 2 * table + 1];
    st.ras_swap[0] = static_cast<uint8_t>(Bits(swap_rg, TEVTEST_KSEL_SWAP_FIRST));
    st.ras_swap[1] = static_cast<uint8_t>(Bits(swap_rg, TEVTEST_KSEL_SWAP_SECOND));
    st.ras_swap[2] = static_cast<uint8_t>(Bits(swap_ba, TEVTEST_KSEL_SWAP_FIRST));
    st.ras_swap[3] = static_cast<uint8_t>(Bits(swap_ba, TEVTEST_KSEL_SWAP_SECOND));

    // The same block of registers is indexed here by stage pair and not by table; the konst
    // selectors and the swap entries are separate fields of these words.
    const uint32_t ksel = state.bp[TEVTEST_BP_TEV_KONST_SELECT_FIRST + s / 2];
    const bool odd = (s & 1) != 0;
    st.konst_color =
        KonstColor(odd ? Bits(ksel, TEVTEST_KSEL_COLOR_ODD) : Bits(ksel, TEVTEST_KSEL_COLOR_EVEN),
                   registers.konst);
    st.konst_alpha =
        KonstAlpha(odd ? Bits(ksel, TEVTEST_KSEL_ALPHA_ODD) : Bits(ksel, TEVTEST_KSEL_ALPHA_EVEN),
                   registers.konst);
  }
}

// Reads every argument before writing any register, so both combiners see the registers as the
// previous stage left them. Returns the stage's result whichever registers it is stored in.
TevValue RunTevStage(const TevStage& st, const int ras[4], std::array<TevValue, 4>& regs) {
  const Inputs in{regs, ras, st};
  int c[4][3];
  int a[4];
  for (unsigned i = 0; i < 4; ++i) {
    ColorArg(in, st.color_arg[i], c[i]);
    a[i] = AlphaArg(in, st.alpha_arg[i]);
  }

  TevValue out;
  const CombinerMode& cm = st.color_mode;
  // A bias of 3 marks compare mode, in which the scale field chooses what is compared.
  if (cm.bias == 3) {
    // Compare mode: R8, GR16 and BGR24 compare packed components of a and b and apply the
    // result to all channels; RGB8 compares each component by itself.
    const unsigned mode = cm.scale;
    // Modes 0 to 2 pack mode + 1 components, so the condition is the same for all three channels,
    // while c and d are still taken per channel.
    for (unsigned ch = 0; ch < 3; ++ch) {
      const bool cond = mode == 3
                            ? CompareOperands(c[0][ch] & 0xFF, c[1][ch] & 0xFF, cm.op)
                            : CompareOperands(Pack(c[0], mode + 1), Pack(c[1], mode + 1), cm.op);
      out[ch] = CombineCompare(cond, c[2][ch], c[3][ch], cm.clamp);
    }
  } else {
    for (unsigned ch = 0; ch < 3; ++ch)
      out[ch] = CombineArithmetic(c[0][ch], c[1][ch], c[2][ch], c[3][ch], cm);
  }

  const CombinerMode& am = st.alpha_mode;
  if (am.bias == 3) {
    bool cond;
    // Mode 3 is the one alpha comparison that uses the alpha arguments a and b; c and d are alpha
    // arguments in each mode.
    if (am.scale == 3) {
      cond = CompareOperands(a[0] & 0xFF, a[1] & 0xFF, am.op);  // A8
    } else if (FaultInjected(Fault::kAlphaCompareReadsAlphaInputs)) {
      // The fault compares the colours of the sources that the alpha arguments name: alpha
      // argument 5 is read as colour argument 10.
      int fa[3], fb[3];
      ColorArg(in, kColorOfAlphaArg[st.alpha_arg[0]], fa);
      ColorArg(in, kColorOfAlphaArg[st.alpha_arg[1]], fb);
      cond = CompareOperands(Pack(fa, am.scale + 1), Pack(fb, am.scale + 1), am.op);
    } else {
      // R8, GR16 and BGR24 in the alpha combiner compare the colour combiner's a and b.
      cond = CompareOperands(Pack(c[0], am.scale + 1), Pack(c[1], am.scale + 1), am.op);
    }
    out[3] = CombineCompare(cond, a[2], a[3], am.clamp);
  } else {
    out[3] = CombineArithmetic(a[0], a[1], a[2], a[3], am);
  }

  // Stored once both combiners are done. They may name different registers, so the colour write
  // leaves alpha alone and the alpha write leaves the colour alone.
  TevValue& cdst = regs[cm.dest];
  cdst[0] = out[0], cdst[1] = out[1], cdst[2] = out[2];
  regs[am.dest][3] = out[3];
  return out;
}

TevValue RunTev(const TevConfig& config, const uint8_t ras[2][4]) {
  // A copy, so the configuration stays unchanged and every run starts from the same initial
  // registers.
  std::array<TevValue, 4> regs = config.initial;
  TevValue last{};
  for (unsigned s = 0; s < config.stage_count; ++s) {
    const TevStage& st = config.stages[s];
    int swapped[4] = {0, 0, 0, 0};
    if (st.ras_channel >= 0) {
      const uint8_t* src = ras[st.ras_channel];
      // Each entry names the source component for its position: a table of 0, 0, 0, 3 spreads red
      // over the colour and keeps alpha.
      for (unsigned i = 0; i < 4; ++i) swapped[i] = src[st.ras_swap[i]];
    }
    last = RunTevStage(st, swapped, regs);
  }
  // The output is what the last stage computed, even when that stage stores it in a register other
  // than 0.
  return last;
}

}  // namespace hostgpu

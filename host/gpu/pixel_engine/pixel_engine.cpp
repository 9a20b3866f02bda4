/*
 * Turns the raw BP words into a PixelEngineSetup and applies that setup to one fragment at a time.
 * Settings the model does not carry out are only reported: decoding goes on and the setup has no
 * trace of them. AlphaTestPasses gives the verdict that ApplyFragment takes as alpha_passed, and
 * both compare through CompareFunc. ApplyFragment returns the pixel to store and changes nothing
 * itself.
 */
#include "pixel_engine.h"

#include <tevtest/registers.h>

#include "../bits.h"
#include "../diagnostics.h"

namespace hostgpu {

PixelEngineSetup DecodePixelEngine(const GpuState& state) {
  PixelEngineSetup pe;
  const uint32_t pe_control = state.bp[TEVTEST_BP_PE_CONTROL];
  pe.format = DecodePixelFormat(pe_control);
  pe.early_depth = Bits(pe_control, 6, 1) != 0;

  const uint32_t zmode = state.bp[TEVTEST_BP_Z_MODE];
  pe.depth_test = Bits(zmode, 0, 1) != 0;
  pe.depth_func = static_cast<uint8_t>(Bits(zmode, 1, 3));
  // With the test off the depth buffer is not written either.
  pe.depth_update = pe.depth_test && Bits(zmode, 4, 1) != 0;

  const uint32_t blend = state.bp[TEVTEST_BP_BLEND_MODE];
  const bool blending = Bits(blend, 0, 1) != 0;
  if (blending) {
    // Blending with these factors and no subtraction gives the source colour unchanged, so it
    // needs no report.
    const bool plain_copy = Bits(blend, 8, 3) == 1 && Bits(blend, 5, 3) == 0 && !Bits(blend, 11, 1);
    if (!plain_copy) ReportUnsupported(Unsupported::kBlending);
  } else if (Bits(blend, 1, 1) != 0 && Bits(blend, 12, 4) != 3) {
    ReportUnsupported(Unsupported::kLogicOp);
  }
  // Dithering adds noise below the top bits of each channel; with 8 bits per channel there
  // are none below, so it changes nothing in RGB8_Z24.
  if (Bits(blend, 2, 1) != 0 && pe.format != PixelFormat::kRgb8Z24)
    ReportUnsupported(Unsupported::kDitherLowBitFormat);
  pe.color_update = Bits(blend, 3, 1) != 0;
  pe.alpha_update = Bits(blend, 4, 1) != 0;

  const uint32_t const_alpha = state.bp[TEVTEST_BP_CONSTANT_ALPHA];
  // For example, 0x180 switches the constant on with the value 0x80.
  pe.constant_alpha = Bits(const_alpha, 8, 1) != 0;
  pe.constant_alpha_value = static_cast<uint8_t>(Bits(const_alpha, 0, 8));

  const uint32_t alpha_cmp = state.bp[TEVTEST_BP_ALPHA_COMPARE];
  // For example, 0x3F0000 gives both functions 7 and logic 0, which passes every alpha whatever
  // the references are.
  pe.alpha_ref[0] = static_cast<uint8_t>(Bits(alpha_cmp, 0, 8));
  pe.alpha_ref[1] = static_cast<uint8_t>(Bits(alpha_cmp, 8, 8));
  pe.alpha_func[0] = static_cast<uint8_t>(Bits(alpha_cmp, 16, 3));
  pe.alpha_func[1] = static_cast<uint8_t>(Bits(alpha_cmp, 19, 3));
  pe.alpha_logic = static_cast<uint8_t>(Bits(alpha_cmp, 22, 2));

  if (Bits(state.bp[TEVTEST_BP_GEN_MODE], 19, 1) != 0) ReportUnsupported(Unsupported::kZFreeze);
  return pe;
}

bool CompareFunc(unsigned func, uint32_t value, uint32_t reference) {
  // The code is a set of accepted outcomes: bit 0 less, bit 1 equal, bit 2 greater. So 3 is less
  // or equal, 5 is not equal, and 7 reaches the default. The mask drops higher bits.
  switch (func & 7) {
    case 0:
      return false;
    case 1:
      return value < reference;
    case 2:
      return value == reference;
    case 3:
      return value <= reference;
    case 4:
      return value > reference;
    case 5:
      return value != reference;
    case 6:
      return value >= reference;
    default:
      return true;
  }
}

bool AlphaTestPasses(const PixelEngineSetup& pe, uint8_t alpha) {
  const bool a = CompareFunc(pe.alpha_func[0], alpha, pe.alpha_ref[0]);
  const bool b = CompareFunc(pe.alpha_func[1], alpha, pe.alpha_ref[1]);
  // The field is two bits wide, so the default case is 3: both comparisons agree, including when
  // both fail.
  switch (pe.alpha_logic) {
    case 0:
      return a && b;
    case 1:
      return a || b;
    case 2:
      return a != b;
    default:
      return a == b;
  }
}

EfbPixel ApplyFragment(const PixelEngineSetup& pe, const Fragment& frag, bool alpha_passed,
                       EfbPixel old) {
  // With the late depth test, alpha is decided first, so a failing fragment leaves even the depth
  // untouched.
  if (!pe.early_depth && !alpha_passed) return old;
  if (pe.depth_test && !CompareFunc(pe.depth_func, frag.depth, old.depth)) return old;
  EfbPixel out = old;
  if (pe.depth_update) out.depth = frag.depth;
  // With the early depth test a pixel that then fails the alpha test still updates depth.
  if (!alpha_passed) return out;
  uint8_t rgba[4] = {frag.rgba[0], frag.rgba[1], frag.rgba[2], frag.rgba[3]};
  // The caller has already settled alpha_passed, so the constant affects what is written, not the
  // test.
  if (pe.constant_alpha) rgba[3] = pe.constant_alpha_value;
  out.color = WriteColor(pe.format, old.color, rgba, pe.color_update, pe.alpha_update);
  return out;
}

}  // namespace hostgpu

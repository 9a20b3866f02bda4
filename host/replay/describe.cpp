// The text of a divergence: what differs, where in the stream, and the registers there.
#include <fmt/format.h>
#include <tevtest/registers.h>

#include "replay.h"

namespace tevreplay {
namespace {

// For an RGBA8 copy: the texel and channel of byte `offset` (4 x 4 tiles of 64 bytes: 16
// alpha-red pairs, then 16 green-blue pairs).
std::string TexelOf(const tevcapture::StreamRegisters& regs, uint32_t offset) {
  const uint32_t format = tevtest_copy_format(regs.bp[TEVTEST_BP_COPY_TRIGGER]);
  const uint32_t stride_word = regs.bp[TEVTEST_BP_COPY_DESTINATION_STRIDE];
  // The stride field counts units of 32 bytes, so this is the number of bytes from one row of
  // tiles to the next, not from one line of texels to the next.
  const uint32_t stride = tevtest_bits(stride_word, TEVTEST_COPY_DESTINATION_STRIDE_UNITS) * 32;
  // An empty string drops the texel from the message. The zero test also keeps the division below
  // defined when the stride register holds 0.
  if (format != 6 || stride == 0) return {};
  // With a stride of 1280, byte 1390 is in tile row 1 at byte 110 of that row, so in tile 1 at
  // byte 46. That is pair 7 of the second half: texel (7, 5), green.
  const uint32_t row = offset / stride, in_row = offset % stride;
  const uint32_t tile = in_row / 64, in_tile = in_row % 64;
  const uint32_t texel = (in_tile % 32) / 2;
  static const char* const kChannel[2][2] = {{"alpha", "red"}, {"green", "blue"}};
  return fmt::format(" (texel ({}, {}), {})", tile * 4 + texel % 4, row * 4 + texel / 4,
                     kChannel[in_tile / 32][in_tile % 2]);
}

// One register as `address:content`: BP and CP addresses in two hex digits, XF in four.
std::string Bp(const tevcapture::StreamRegisters& r, unsigned a) {
  return fmt::format("{:02X}:{:06X}", a, r.bp[a]);
}
std::string Cp(const tevcapture::StreamRegisters& r, unsigned a) {
  return fmt::format("{:02X}:{:08X}", a, r.cp[a]);
}
std::string Xf(const tevcapture::StreamRegisters& r, unsigned a) {
  // The array starts at the first XF register, so `a` must be a full XF address no lower than
  // that; a smaller one would wrap round in the unsigned subtraction.
  return fmt::format("{:04X}:{:08X}", a, r.xf_regs[a - TEVTEST_XF_REGISTER_FIRST]);
}

// `count` BP registers from `first`.
std::string Words(const tevcapture::StreamRegisters& regs, unsigned first, unsigned count) {
  std::string s;
  for (unsigned a = first; a < first + count; ++a) s += (s.empty() ? "" : " ") + Bp(regs, a);
  return s;
}

void AddRegisters(const tevcapture::StreamRegisters& r, std::vector<std::string>& lines) {
  // The field holds the number of stages less one: 0 means one stage.
  const unsigned stages = tevtest_bits(r.bp[TEVTEST_BP_GEN_MODE], TEVTEST_GEN_MODE_TEV_STAGES) + 1;
  lines.push_back(fmt::format(
      "  BP gen mode {} ({} TEV stages), PE control {}, z mode {}, blend {}, alpha compare {}",
      Bp(r, TEVTEST_BP_GEN_MODE), stages, Bp(r, TEVTEST_BP_PE_CONTROL), Bp(r, TEVTEST_BP_Z_MODE),
      Bp(r, TEVTEST_BP_BLEND_MODE), Bp(r, TEVTEST_BP_ALPHA_COMPARE)));
  lines.push_back(
      fmt::format("  BP copy {} {} {} {} {}", Bp(r, TEVTEST_BP_COPY_SOURCE_TOP_LEFT),
                  Bp(r, TEVTEST_BP_COPY_SOURCE_SIZE), Bp(r, TEVTEST_BP_COPY_DESTINATION),
                  Bp(r, TEVTEST_BP_COPY_DESTINATION_STRIDE), Bp(r, TEVTEST_BP_COPY_TRIGGER)));
  // Each stage has two registers side by side, colour then alpha, so three stages print six words.
  // The cap keeps the read within 16 stages.
  lines.push_back("  BP TEV stages (colour, alpha) " +
                  Words(r, TEVTEST_BP_TEV_COLOR_ENV_FIRST, 2 * std::min(stages, 16u)));
  lines.push_back("  BP TEV registers " + Words(r, TEVTEST_BP_TEV_REGISTER_FIRST, 8));
  // One order register serves two stages, hence the rounding up: five stages print three
  // registers.
  lines.push_back("  BP TEV orders " + Words(r, TEVTEST_BP_TEV_ORDER_FIRST, (stages + 1) / 2) +
                  ", konst select " + Words(r, TEVTEST_BP_TEV_KONST_SELECT_FIRST, 8));
  lines.push_back(fmt::format(
      "  CP vertex descriptor {} {}, format 0 {} {} {}; XF {} {}", Cp(r, TEVTEST_CP_VCD_LO),
      Cp(r, TEVTEST_CP_VCD_HI), Cp(r, TEVTEST_CP_VAT_A), Cp(r, TEVTEST_CP_VAT_B),
      Cp(r, TEVTEST_CP_VAT_C), Xf(r, TEVTEST_XF_CLIP_MODE), Xf(r, TEVTEST_XF_COLOR_CHANNEL_COUNT)));
}

// Expects at least one of the two lines to be set: whatever is neither both nor finish comes out
// as "token".
std::string Lines(uint8_t lines) {
  if (lines == (TEVTEST_GPU_LINE_PE_FINISH | TEVTEST_GPU_LINE_PE_TOKEN)) return "finish and token";
  return lines & TEVTEST_GPU_LINE_PE_FINISH ? "finish" : "token";
}

}  // namespace

// The first line says what differs and the indented ones after it give the registers; main puts
// "divergence: " before the first only.
std::vector<std::string> DescribeDivergence(const Divergence& d) {
  std::vector<std::string> lines;
  const std::string place = DescribePlace(d.place);
  // Position 0 is what TriggerOf returns when no kept trigger matches the copy's index.
  const std::string trigger =
      d.trigger_position != 0 ? fmt::format("copy asked at stream byte {}", d.trigger_position)
                              : std::string("no copy trigger found for it");
  switch (d.kind) {
    case Divergence::Kind::kCopy:
      lines.push_back(fmt::format(
          "copy {}{} differs in {} of its {} bytes at 0x{:08X}; the first at byte {}{}: expected "
          "0x{:02X}, got 0x{:02X} ({}, compared at stream byte {})",
          d.copy_number, place, d.bytes_differing, d.length, d.physical, d.offset,
          TexelOf(d.registers, d.offset), d.expected, d.got, trigger, d.stream_position));
      // CheckCopy sets this only if every byte is the inverse of the recorded one, so the line
      // above then shows all bytes differing, from byte 0.
      if (d.untouched)
        lines.push_back(
            "  the GPU wrote nothing there: every byte still holds what replay put there before "
            "the copy (the recorded image, inverted)");
      break;
    case Divergence::Kind::kInterrupt:
      // The lines named are those of the interrupt record being checked. Raises are counted
      // cumulatively, so the one that is missing may belong to an earlier record.
      lines.push_back(fmt::format("the {} interrupt was not raised by stream byte {}{}",
                                  Lines(d.lines), d.stream_position, place));
      break;
    case Divergence::Kind::kPeRead:
      lines.push_back(fmt::format(
          "PE register {} read 0x{:04X}, the capture has 0x{:04X} (at stream byte {}){}", d.index,
          d.got_value, d.expected_value, d.stream_position, place));
      break;
    case Divergence::Kind::kInterruptCount:
      lines.push_back(fmt::format("the GPU raised {} {} interrupts; the capture has {}", d.raised,
                                  Lines(d.lines), d.recorded));
      // Counts are compared after the whole stream has been played, so the registers would show
      // its end and not where the extra raise happened; they are left out.
      return lines;
  }
  AddRegisters(d.registers, lines);
  return lines;
}

}  // namespace tevreplay

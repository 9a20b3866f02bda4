// The text of a divergence: what differs, where in the stream, and the registers there.
#include <fmt/format.h>

#include "replay.h"

namespace tevreplay {
namespace {

// `width` must be below 32, or the shift is undefined. Bits(0x2C00, 10, 4) is 11.
constexpr uint32_t Bits(uint32_t word, unsigned pos, unsigned width) {
  return (word >> pos) & ((1u << width) - 1u);
}

// For an RGBA8 copy: the texel and channel of byte `offset` (4 x 4 tiles of 64 bytes: 16
// alpha-red pairs, then 16 green-blue pairs).
std::string TexelOf(const tevcapture::StreamRegisters& regs, uint32_t offset) {
  // The field keeps the format's top bit lowest, so it is rotated back: stored 12 gives format 6,
  // stored 1 gives 8.
  const uint32_t stored = Bits(regs.bp[0x52], 3, 4);
  const uint32_t format = (stored >> 1) | ((stored & 1) << 3);
  // Bytes from one row of tiles to the next, counted in the register in units of 32: 80 gives 2560
  // bytes, or 40 tiles.
  const uint32_t stride = Bits(regs.bp[0x4D], 0, 10) * 32;
  // Other formats get no texel text, and a zero stride must not reach the division below.
  if (format != 6 || stride == 0) return {};
  // With stride 2560, offset 2661 is tile row 1, byte 101 in it, so tile 1, byte 37. That is pair
  // 2 of the second half, an odd byte: texel (6, 4), blue.
  const uint32_t row = offset / stride, in_row = offset % stride;
  const uint32_t tile = in_row / 64, in_tile = in_row % 64;
  const uint32_t texel = (in_tile % 32) / 2;
  static const char* const kChannel[2][2] = {{"alpha", "red"}, {"green", "blue"}};
  return fmt::format(" (texel ({}, {}), {})", tile * 4 + texel % 4, row * 4 + texel / 4,
                     kChannel[in_tile / 32][in_tile % 2]);
}

// Registers as "address:value" in hex with spaces between. The range must stay inside `bp`; the
// highest one asked for here ends at FD.
std::string Words(const tevcapture::StreamRegisters& regs, unsigned first, unsigned count) {
  std::string s;
  for (unsigned a = first; a < first + count; ++a)
    s += fmt::format("{}{:02X}:{:06X}", s.empty() ? "" : " ", a, regs.bp[a]);
  return s;
}

// The stage field holds the count less one, so 0 to 15 means 1 to 16 stages. Each stage has two
// words from C0 on, while an order register at 28 and up serves two stages: 3 stages print six
// words and two orders.
void AddRegisters(const tevcapture::StreamRegisters& r, std::vector<std::string>& lines) {
  const unsigned stages = Bits(r.bp[0x00], 10, 4) + 1;
  lines.push_back(fmt::format("  BP gen mode 00:{:06X} ({} TEV stages), PE control 43:{:06X}, "
                              "z mode 40:{:06X}, blend 41:{:06X}, alpha compare F3:{:06X}",
                              r.bp[0x00], stages, r.bp[0x43], r.bp[0x40], r.bp[0x41], r.bp[0xF3]));
  lines.push_back(fmt::format("  BP copy 49:{:06X} 4A:{:06X} 4B:{:06X} 4D:{:06X} 52:{:06X}",
                              r.bp[0x49], r.bp[0x4A], r.bp[0x4B], r.bp[0x4D], r.bp[0x52]));
  lines.push_back("  BP TEV stages (colour, alpha) " + Words(r, 0xC0, 2 * std::min(stages, 16u)));
  lines.push_back("  BP TEV registers " + Words(r, 0xE0, 8));
  lines.push_back("  BP TEV orders " + Words(r, 0x28, (stages + 1) / 2) + ", konst select " +
                  Words(r, 0xF6, 8));
  // The XF registers are printed by full address but indexed from 1000, so 1005 is xf_regs[0x05].
  lines.push_back(fmt::format("  CP vertex descriptor 50:{:08X} 60:{:08X}, format 0 70:{:08X} "
                              "80:{:08X} 90:{:08X}; XF 1005:{:08X} 1009:{:08X}",
                              r.cp[0x50], r.cp[0x60], r.cp[0x70], r.cp[0x80], r.cp[0x90],
                              r.xf_regs[0x05], r.xf_regs[0x09]));
}

// Without the finish bit, whatever the value, the answer is "token".
std::string Lines(uint8_t lines) {
  if (lines == (TEVTEST_GPU_LINE_PE_FINISH | TEVTEST_GPU_LINE_PE_TOKEN)) return "finish and token";
  return lines & TEVTEST_GPU_LINE_PE_FINISH ? "finish" : "token";
}

}  // namespace

// The first line is the headline, which main puts after "divergence: "; the indented ones add
// detail. `kind` decides which fields of `d` are read, as the checks in Replayer fill only those
// of their own kind.
std::vector<std::string> DescribeDivergence(const Divergence& d) {
  std::vector<std::string> lines;
  const std::string place = DescribePlace(d.place);
  // Position 0 stands for no trigger: TriggerOf returns it when none was kept for this copy.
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
      // CheckCopy sets this only if each byte is the exact inverse of the recorded one, so one
      // byte written otherwise clears it.
      if (d.untouched)
        lines.push_back(
            "  the GPU wrote nothing there: every byte still holds what replay put there before "
            "the copy (the recorded image, inverted)");
      break;
    case Divergence::Kind::kInterrupt:
      lines.push_back(fmt::format("the {} interrupt was not raised by stream byte {}{}",
                                  Lines(d.lines), d.stream_position, place));
      break;
    case Divergence::Kind::kPeRead:
      lines.push_back(fmt::format(
          "PE register {} read 0x{:04X}, the capture has 0x{:04X} (at stream byte {}){}", d.index,
          d.got_value, d.expected_value, d.stream_position, place));
      break;
    // This compares totals at the end of the capture, so it returns without registers: those at
    // the last byte would not show where the extra interrupt arose.
    case Divergence::Kind::kInterruptCount:
      lines.push_back(fmt::format("the GPU raised {} {} interrupts; the capture has {}", d.raised,
                                  Lines(d.lines), d.recorded));
      return lines;
  }
  // The registers are the copy Diverged took at d.stream_position, not the state when the text is
  // made.
  AddRegisters(d.registers, lines);
  return lines;
}

}  // namespace tevreplay

/*
 * Translates between a comma-separated list of fault names and a bit mask, and sets or reads the
 * mask in force. Parsing only returns a mask; nothing changes until it is passed to
 * SetInjectedFaults, which replaces the whole mask.
 */
#include "fault_injection.h"

#include <array>

namespace hostgpu {
namespace {

// Both directions of the translation search this table, so a fault without an entry can be neither
// named in a list nor shown in the text.
constexpr std::array<FaultDescription, 5> kFaults = {{
    {"subtract_rounds_like_add", Fault::kSubtractRoundsLikeAdd,
     "subtraction rounds with 128, not 127: some random checks of test 1 fail"},
    {"c_not_widened", Fault::kCNotWidened,
     "c is used as 0..255, without c + (c >> 7): about half of test 1's random checks fail"},
    {"konst_three_eighths_off_by_one", Fault::kKonstThreeEighthsOffByOne,
     "konst 3/8 gives 95, not 96: test 2's two V3_8 checks fail"},
    {"alpha_compare_reads_alpha_inputs", Fault::kAlphaCompareReadsAlphaInputs,
     "alpha R8/GR16/BGR24 compares read the alpha inputs: test 1's compare check fails"},
    {"six_bit_expand_without_top_bits", Fault::kSixBitExpandWithoutTopBits,
     "6-bit EFB channels copy out as v << 2: only the low two bits, which no check reads"},
}};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<const FaultDescription> KnownFaults() { return kFaults; }

void SetInjectedFaults(uint32_t mask) { g_injected_faults.store(mask, std::memory_order_relaxed); }

uint32_t InjectedFaults() { return g_injected_faults.load(std::memory_order_relaxed); }

// An empty list gives 0, no faults, while one unknown name rejects the whole list with nullopt;
// callers must tell the two apart.
std::optional<uint32_t> ParseFaultList(std::string_view list) {
  uint32_t mask = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view name = Trim(list.substr(0, comma));
    // Without a comma this was the last name and the list must become empty: npos + 1 wraps to 0,
    // which would parse the same text forever.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // Stray commas and blanks are skipped, so "a,,b" reads as two names.
    if (name.empty()) continue;
    bool found = false;
    for (const FaultDescription& known : kFaults) {
      if (known.name == name) {
        mask |= static_cast<uint32_t>(known.fault);
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return mask;
}

// Names come out in table order, whatever order they were parsed in; mask bits without an entry
// are left out, and 0 gives an empty string.
std::string FaultListText(uint32_t mask) {
  std::string text;
  for (const FaultDescription& known : kFaults) {
    if ((mask & static_cast<uint32_t>(known.fault)) == 0) continue;
    if (!text.empty()) text += ',';
    text += known.name;
  }
  return text;
}

}  // namespace hostgpu

/*
 * Keeps the table that ties each fault's name to its bit and description, and the global mask of
 * faults switched on. ParseFaultList turns names into a mask and FaultListText turns a mask back
 * into names, both by searching the table. Parsing does not switch anything on: the caller passes
 * the mask to SetInjectedFaults, after which FaultInjected sees it.
 */
#include "fault_injection.h"

#include <array>

namespace hostgpu {
namespace {

// The array size must grow with the table: an entry too many does not compile, while one too few
// would leave an entry with an empty name and no bit. The table lives as long as the program, so
// the spans and names handed out stay valid.
constexpr std::array<FaultDescription, 20> kFaults = {{
    {"subtract_rounds_like_add", Fault::kSubtractRoundsLikeAdd,
     "subtraction rounds with 128, not 127: 342 random checks of test 1 fail"},
    {"c_not_widened", Fault::kCNotWidened,
     "c is used as 0..255, without c + (c >> 7): 8583 random checks of test 1 fail"},
    {"konst_three_eighths_off_by_one", Fault::kKonstThreeEighthsOffByOne,
     "konst 3/8 gives 95, not 96: test 2's 2 V3_8 checks fail"},
    {"alpha_compare_reads_alpha_inputs", Fault::kAlphaCompareReadsAlphaInputs,
     "alpha R8/GR16/BGR24 compares read the alpha inputs: 1 compare check of test 1 fails"},
    {"six_bit_expand_without_top_bits", Fault::kSixBitExpandWithoutTopBits,
     "6-bit EFB channels copy out as v << 2: only the low two bits, which no check reads (0 fail)"},
    {"bias_after_scale", Fault::kBiasAfterScale,
     "the bias is added after scaling or halving: 22027 random checks of test 1 fail"},
    {"divide2_rounds_lerp", Fault::kDivide2RoundsLerp,
     "with Divide2 the lerp is rounded with 128 (127 subtracting): 2782 checks of test 1 fail"},
    {"divide2_halves_rounding_up", Fault::kDivide2HalvesRoundingUp,
     "with Divide2 a sum halves as (sum + 1) >> 1, the capture's too: 15458 checks of test 1 fail"},
    {"clamp_ignored", Fault::kClampIgnored,
     "a clamped result is limited to -1024..1023: 20782 random checks of test 1 fail"},
    {"clamp_keeps_negatives", Fault::kClampKeepsNegatives,
     "clamping limits only above 255: 15319 random checks of test 1 fail"},
    {"inputs_sign_extended", Fault::kInputsSignExtended,
     "a, b and c are read as -128..127: 43564 random checks of test 1 fail"},
    {"registers_not_sign_extended", Fault::kRegistersNotSignExtended,
     "the TEV registers' 11-bit fields are read as 0..2047: 1024 sweep checks of test 1 fail"},
    {"results_wrap", Fault::kResultsWrap,
     "unclamped results wrap within -1024..1023: 1260 random checks of test 1 fail"},
    {"stage_passes_d_on", Fault::kStagePassesDOn,
     "every stage outputs its d input alone, the capture's too: 48060 checks of test 1 fail"},
    {"compare_gt_is_greater_or_equal", Fault::kCompareGreaterOrEqual,
     "the GT comparison is true for equal operands: 1 compare check of test 1 fails"},
    {"compare_operands_swapped", Fault::kCompareOperandsSwapped,
     "comparisons take b against a: 1 compare check of test 1 fails"},
    {"konst_fractions_round_down", Fault::kKonstFractionsRoundDown,
     "konst fractions are 255 * n / 8 rounded down: 8 checks of test 2 fail"},
    {"konst_alpha_whole_colour_reads_red", Fault::kKonstAlphaWholeColourReadsRed,
     "kasel K0..K3 give the konst colour's red, not 0: 4 checks of test 2 fail"},
    {"half_is_127", Fault::kHalfIs127, "the Half input is 127, not 128: 1 check of test 2 fails"},
    {"efb_copy_writes_nothing", Fault::kEfbCopyWritesNothing,
     "an EFB copy writes nothing: 48060 checks of test 1 and 53 of test 2 fail"},
}};

// The result is a view into the caller's text; a string of only spaces and tabs becomes empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<const FaultDescription> KnownFaults() { return kFaults; }

// Replaces the whole mask, so faults set earlier and not in the new mask go off. Relaxed order is
// enough for the flags themselves but orders no other data between threads.
void SetInjectedFaults(uint32_t mask) { g_injected_faults.store(mask, std::memory_order_relaxed); }

uint32_t InjectedFaults() { return g_injected_faults.load(std::memory_order_relaxed); }

// Names must match exactly, including case. "half_is_127, c_not_widened" gives 1 << 18 | 1 << 1 =
// 0x40002.
std::optional<uint32_t> ParseFaultList(std::string_view list) {
  uint32_t mask = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Without a comma, substr gets npos as its length and takes the rest of the list.
    const std::string_view name = Trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // Blank entries are skipped, so doubled and trailing commas do no harm.
    if (name.empty()) continue;
    bool found = false;
    for (const FaultDescription& known : kFaults) {
      if (known.name == name) {
        mask |= static_cast<uint32_t>(known.fault);
        found = true;
      }
    }
    // One unknown name rejects the whole list, and the bits gathered so far are dropped.
    if (!found) return std::nullopt;
  }
  return mask;
}

// Names come in table order, whatever order they were parsed in, and bits without an entry are
// left out. A mask of 3 gives "subtract_rounds_like_add,c_not_widened", and 0 gives an empty
// string.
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

/*
 * Keeps the catalogue of mistakes as a constant table and turns a set of them into readable text.
 * Callers walk the rows through known_mistakes(), to get from a bit to its name or fault switch,
 * or hand a MistakeSet to mistakes_name(). Both work from the same table, so row order also fixes
 * the order of names in the output.
 */
#include "tools/analysis/diagnosis/mistakes.h"

#include <array>

namespace tevclient::diagnosis {
namespace {

// Rows are filled by position: bit, name, what, fault. The last three are all string views, so two
// swapped texts still compile. A nineteenth row fails to compile until 18 is raised, while raising
// it without adding a row leaves a blank entry at the end. Two rows overlap: 255*3/8 is 95.625, so
// rounding the fractions down gives 95 for 3/8, as the V3_8 row does alone.
constexpr std::array<MistakeInfo, 18> table = {{
    {Mistake::SubtractRoundsLikeAdd, "Subtract rounds like Add",
     "a subtraction rounds the lerp with 128 instead of 127 before negating it",
     "subtract_rounds_like_add"},
    {Mistake::FactorNotWidened, "lerp factor not widened",
     "c is used as 0..255, without adding its bit 7 (so 255 does not select b entirely)",
     "c_not_widened"},
    {Mistake::BiasAfterScale, "bias added after the scale",
     "the bias is added after scaling or halving, so it is neither scaled nor halved",
     "bias_after_scale"},
    {Mistake::Divide2RoundsLerp, "Divide2 rounds the lerp",
     "with Divide2 the lerp is rounded (128, or 127 for Subtract) instead of truncated",
     "divide2_rounds_lerp"},
    {Mistake::Divide2RoundsHalfUp, "Divide2 halves rounding up",
     "Divide2 halves the sum as (sum + 1) >> 1 instead of sum >> 1, in every stage (the "
     "program's capture halves too)",
     "divide2_halves_rounding_up"},
    {Mistake::ClampIgnored, "clamp ignored",
     "a clamped result is limited to -1024..1023 like an unclamped one", "clamp_ignored"},
    {Mistake::ClampKeepsNegatives, "clamp keeps negatives",
     "clamping limits only above 255; negative results stay negative (down to -1024)",
     "clamp_keeps_negatives"},
    {Mistake::InputsSignExtended, "8-bit inputs sign-extended",
     "a, b and c are read as signed 8-bit values (-128..127) instead of 0..255",
     "inputs_sign_extended"},
    {Mistake::RegistersNotSignExtended, "11-bit registers not sign-extended",
     "a TEV register's 11-bit field is read as 0..2047, so negative values become large",
     "registers_not_sign_extended"},
    {Mistake::ResultsWrap, "results wrap to 11 bits",
     "an unclamped result wraps around within -1024..1023 instead of saturating",
     "results_wrap"},
    {Mistake::PassesDOn, "stage passes d on",
     "every stage outputs its d input alone, whatever a, b, c, scale, bias and op are (the "
     "program's capture stages too)",
     "stage_passes_d_on"},
    {Mistake::CompareReadsAlphaInputs, "compare reads the alpha inputs",
     "the alpha combiner's R8 compare reads its own a and b instead of the colour combiner's "
     "red components",
     "alpha_compare_reads_alpha_inputs"},
    {Mistake::CompareGreaterOrEqual, "compare GT is greater-or-equal",
     "the GT comparison is true for equal operands too", "compare_gt_is_greater_or_equal"},
    {Mistake::CompareOperandsSwapped, "compare operands swapped",
     "a comparison takes b against a, so GT is true when b is greater",
     "compare_operands_swapped"},
    {Mistake::KonstThreeEighthsRoundsDown, "konst 3/8 rounds down",
     "the konst selector V3_8 gives 95 instead of 96", "konst_three_eighths_off_by_one"},
    {Mistake::KonstFractionsRoundDown, "konst fractions are 255*n/8 rounded down",
     "the konst fractions are 255, 223, 191, 159, 127, 95, 63, 31 instead of the table's "
     "255, 223, 191, 159, 128, 96, 64, 32",
     "konst_fractions_round_down"},
    {Mistake::KaselWholeColourReadsRed, "alpha selectors K0..K3 read red",
     "the alpha selectors K0..K3 give the konst colour's red instead of 0",
     "konst_alpha_whole_colour_reads_red"},
    {Mistake::HalfIs127, "Half is 127", "the Half colour input is 127 instead of 128",
     "half_is_127"},
}};

}  // namespace

// The span points into the constant table, so it stays valid for as long as the program runs.
std::span<const MistakeInfo> known_mistakes() { return table; }

// Names follow table order, however the set was put together; an empty set gives an empty string.
std::string mistakes_name(MistakeSet set) {
  std::string name;
  for (const MistakeInfo& info : table) {
    if (!has(set, info.mistake)) continue;
    // The separator goes in front of later names, so nothing has to be cut off at the end.
    name += (name.empty() ? "\"" : " + \"") + std::string(info.name) + "\"";
  }
  return name;
}

}  // namespace tevclient::diagnosis

/*
 * Turns failed checks into candidate deviations and writes a candidate into the settings the
 * combiner model runs with. deviations_to_try looks at the kinds of checks that failed and gathers
 * the candidates that could bear on them, some fixed and some built from the values read. Each
 * candidate holds a field, the slots and values to write there, and a sentence that also serves as
 * its identity when repeats are dropped. apply then sets the candidate's field, and refuses when
 * that field has already left its default, so several candidates can be combined only where they
 * don't touch the same setting.
 */
#include "tools/analysis/diagnosis/deviation_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <span>
#include <utility>

#include "tools/run/message_fields.h"

namespace tevclient::diagnosis {
namespace {

// Indexed by the scale field, 0 to 2. Divide2 (3) has no entry because no rounding constant is
// tried for it.
constexpr const char* scale_names[] = {"1", "2", "4"};
constexpr const char* compare_words[] = {"", "a >= b", "a == b", "a < b", "a <= b", "a != b"};

// The rounding constants tried instead of the rule's, nearest first.
std::vector<int> roundings_near(int rule) {
  // The rule's own value is in the list as well, so callers have to skip it. The stable sort keeps
  // the smaller of two equally distant values first: for 128 the order is 128, 127, 129, 126, 64,
  // 192, 1, 255, 0.
  std::vector<int> values = {0, 1, 64, 126, 127, 128, 129, 192, 255};
  std::stable_sort(values.begin(), values.end(),
                   [rule](int x, int y) { return std::abs(x - rule) < std::abs(y - rule); });
  return values;
}

void add_roundings(std::vector<Deviation>& out) {
  for (int op = 0; op < 2; ++op) {
    const int rule = op == 0 ? 128 : 127;
    const char* what = op == 0 ? "an addition" : "a subtraction";
    for (const int value : roundings_near(rule)) {
      // A subtraction rounding with 128 everywhere is the named mistake.
      if (value == rule || (op == 1 && value == 128)) continue;
      // Slots are op * 4 + scale, so an addition fills 0, 1 and 2 and a subtraction 4, 5 and 6.
      // Slots 3 and 7 belong to Divide2, whose lerp the rule doesn't round.
      out.push_back({Deviation::Field::Rounding, {op * 4, op * 4 + 1, op * 4 + 2}, 0,
                     {value, value, value},
                     fmt::format("{} rounds with {}, not {}", what, value, rule)});
    }
    for (int scale = 0; scale < 3; ++scale) {
      // Here 128 stays in for a subtraction: at a single scale it differs from the named mistake,
      // which changes the subtraction at scales 1, 2 and 4 together.
      for (const int value : roundings_near(rule)) {
        if (value == rule) continue;
        out.push_back({Deviation::Field::Rounding, {op * 4 + scale}, 0, {value},
                       fmt::format("{} with scale {} rounds with {}, not {}", what,
                                   scale_names[scale], value, rule)});
      }
    }
  }
}

void add_combiner_deviations(const std::vector<Reading>& failures, std::vector<Deviation>& out) {
  add_roundings(out);
  out.push_back({Deviation::Field::Halving, {}, 0, {1},
                 "Divide2 halves towards zero (sum / 2), not down (sum >> 1)"});
  // With 8 bits, for example, a register holding 200 would be read as 200 - 256 = -56.
  for (const int bits : {10, 9, 8}) {
    out.push_back({Deviation::Field::RegisterBits, {}, 0, {bits},
                   fmt::format("a TEV register is sign-extended from its low {} bits, not 11",
                               bits)});
  }
  // GT as greater or equal is the named mistake.
  for (int compare = 2; compare <= 5; ++compare) {
    out.push_back({Deviation::Field::Compare, {}, 0, {compare},
                   fmt::format("the GT comparison tests {}, not a > b", compare_words[compare])});
  }
  // Clamped results read outside 0..255, or just inside: the limits they suggest.
  std::set<int> lows, highs;
  // Only clamped random checks tell anything about the limits. A reading of exactly 0 or 255 is
  // already a limit of the rule and suggests nothing. Each set stops at eight different values,
  // which bounds the candidates however many checks failed; readings above 255 and those inside
  // the range share the eight places of highs.
  for (const Reading& one : failures) {
    if (one.check.kind != CheckKind::Random || !one.check.inputs.clamp) continue;
    if (one.measured < 0 && lows.size() < 8) lows.insert(one.measured);
    if (one.measured > 255 && highs.size() < 8) highs.insert(one.measured);
    if (one.measured > 0 && one.measured < 255 && highs.size() < 8) highs.insert(one.measured);
  }
  for (const int low : lows) {
    out.push_back({Deviation::Field::ClampLow, {}, 0, {low},
                   fmt::format("a clamped result is limited below at {}, not 0", low)});
  }
  for (const int high : highs) {
    out.push_back({Deviation::Field::ClampHigh, {}, 0, {high},
                   fmt::format("a clamped result is limited above at {}, not 255", high)});
  }
}

void add_arithmetic_deviations(std::vector<Deviation>& out) {
  constexpr const char* widenings[] = {"", "c + 1", "(c * 256 + 127) / 255", "c + 1 at 255 only"};
  for (int widening = 1; widening <= 3; ++widening) {
    out.push_back({Deviation::Field::Widening, {}, 0, {widening},
                   fmt::format("the lerp factor is widened by {}, not c + (c >> 7)",
                               widenings[widening])});
  }
  out.push_back({Deviation::Field::ClampWraps, {}, 0, {1},
                 "a clamped result keeps its low 8 bits (wraps), not limited to 0..255"});
  // Within 10 bits the range is -512..511, so a result of 512 would come back as -512.
  for (const int bits : {10, 9}) {
    out.push_back({Deviation::Field::WrapBits, {}, 0, {bits},
                   fmt::format("an unclamped result wraps within {} bits ({}..{}), not limited "
                               "to -1024..1023",
                               bits, -(1 << (bits - 1)), (1 << (bits - 1)) - 1)});
  }
}

void add_input_swaps(std::vector<Deviation>& out) {
  constexpr const char* names[] = {"a", "b", "c", "d"};
  for (int x = 0; x < 4; ++x) {
    for (int y = x + 1; y < 4; ++y) {
      // Starts from the identity and exchanges one pair, so each of the six pairs gives a
      // permutation; a and d, for instance, give {3, 1, 2, 0}.
      std::vector<int> inputs = {0, 1, 2, 3};
      std::swap(inputs[static_cast<std::size_t>(x)], inputs[static_cast<std::size_t>(y)]);
      out.push_back({Deviation::Field::Inputs, {}, 0, inputs,
                     fmt::format("a stage's inputs {} and {} are swapped (each reads what the "
                                 "other selects)",
                                 names[x], names[y])});
    }
  }
}

// The entries of order index names and must lie in 0..3. A count of 3 leaves the alpha out, for a
// frame buffer without one.
std::string channel_names(const std::vector<int>& order, std::size_t count) {
  constexpr const char* names[] = {"R", "G", "B", "A"};
  std::string words;
  for (std::size_t i = 0; i < count; ++i) words += (i ? ", " : "") + std::string(names[order[i]]);
  return words;
}

// The channel orders the checks can tell apart: they read the texel's red (the RGB8_Z24 frame
// buffer) and its alpha (the compare check's RGBA6_Z24 one), never its green or blue.
void add_channel_deviations(std::vector<Deviation>& out) {
  // The copy: which frame buffer channel its red and its alpha take (red never from alpha,
  // which an RGB8_Z24 frame buffer does not hold); green and blue keep their place if they can.
  for (int from_red = 0; from_red < 3; ++from_red) {
    for (int from_alpha = 0; from_alpha < 4; ++from_alpha) {
      if (from_alpha == from_red || (from_red == 0 && from_alpha == 3)) continue;
      std::vector<int> order = {from_red, -1, -1, from_alpha};
      std::vector<int> left;
      // Red and alpha take two different channels, so exactly two remain, in ascending order, for
      // the two places still at -1.
      for (int channel = 0; channel < 4; ++channel) {
        if (channel != from_red && channel != from_alpha) left.push_back(channel);
      }
      // G, B in place where free, else the rest in order.
      const bool swap = left[0] == 2 || left[1] == 1;
      // Red from B with alpha in place leaves {0, 1}; swapping puts G back in its own place and
      // gives {2, 1, 0, 3}. Red in place with alpha from G leaves {2, 3}, and swapping keeps B,
      // giving {0, 3, 2, 1}.
      order[1] = swap ? left[1] : left[0];
      order[2] = swap ? left[0] : left[1];
      out.push_back({Deviation::Field::CopyOrder, {}, 0, order,
                     fmt::format("the copy writes the channels as {}", channel_names(order, 4))});
    }
  }
  for (const int from_red : {1, 2}) {
    std::vector<int> order = {from_red, 1, 2, 3};
    // The displaced channel takes red's place, which keeps the order a permutation: red from G
    // gives {1, 0, 2, 3}.
    order[static_cast<std::size_t>(from_red)] = 0;
    out.push_back({Deviation::Field::Rgb8Order, {}, 0, order,
                   fmt::format("an RGB8_Z24 frame buffer stores the channels as {}",
                               channel_names(order, 3))});
  }
  for (const int from_alpha : {0, 1, 2}) {
    std::vector<int> order = {0, 1, 2, from_alpha};
    order[static_cast<std::size_t>(from_alpha)] = 3;
    out.push_back({Deviation::Field::Rgba6Order, {}, 0, order,
                   fmt::format("an RGBA6_Z24 frame buffer stores the channels as {}",
                               channel_names(order, 4))});
  }
}

const char* table_words(int table) {
  return table == 1 ? "the colour selector" : table == 2 ? "the alpha selector" : "the selector";
}

// A konst check that read `value`: a fraction that gives it, or a selector that acts as one
// whose value it is.
void add_konst_deviations(int selector, bool alpha, int value, std::vector<Deviation>& out) {
  // The table number is a bit mask: 1 the colour selectors, 2 the alpha selectors, 3 both. Each
  // idea is tried for the failing check's own table and then for both together.
  const int own = alpha ? 2 : 1;
  for (const int table : {own, 3}) {
    if (selector < 8) {
      // The colour step serves for both tables, since selectors 0 to 7 give the same fractions in
      // each; selector 5 is three eighths, 96.
      const int rule = konst_output(selector);
      out.push_back({Deviation::Field::Fraction, {selector}, table, {value},
                     fmt::format("{} {} gives {}, not {}", table_words(table),
                                 konst_selector_name(selector), value, rule)});
    }
    for (int other = 0; other < 32; ++other) {
      // Several selectors can share a value, and each becomes a candidate. If colour selector 20
      // (rule 20) reads 10, both 12 and 16 match, as each gives the red of konst colour 0.
      if (other == selector || konst_output(other + (alpha ? 32 : 0)) != value) continue;
      // The smaller selector is named first, so a swap suggested from either of its two sides gets
      // the same words and is kept once.
      const std::string names = fmt::format("{} and {}", konst_selector_name(std::min(selector, other)),
                                            konst_selector_name(std::max(selector, other)));
      out.push_back({Deviation::Field::Selector, {selector, other}, table, {other, selector},
                     fmt::format("{}s {} are swapped", table_words(table), names)});
      out.push_back({Deviation::Field::Selector, {selector}, table, {other},
                     fmt::format("{} {} gives what {} gives", table_words(table),
                                 konst_selector_name(selector), konst_selector_name(other))});
    }
  }
}

// Refuses even an equal value once the field is set. The unset argument must be the field's
// default in Deviations, or the first write would fail.
bool set_once(int& field, int value, int unset) {
  if (field != unset) return false;
  field = value;
  return true;
}

// The identity order stands for "not set yet". values must hold at least four entries.
bool set_order(std::array<int, 4>& order, const std::vector<int>& values) {
  if (order != std::array<int, 4>{0, 1, 2, 3}) return false;
  for (std::size_t i = 0; i < 4; ++i) order[i] = values[i];
  return true;
}

}  // namespace

// Returns false when a setting is already taken. Slots written before the conflict stay written,
// so after false the deviations may hold part of the candidate and no longer match what was passed
// in.
bool apply(const Deviation& deviation, Deviations& deviations) {
  switch (deviation.field) {
    case Deviation::Field::Rounding:
      // Conflicts are judged slot by slot: candidates for slots 0 and 5 combine, while one for
      // slots 0, 1 and 2 excludes another for slot 1.
      for (std::size_t i = 0; i < deviation.slots.size(); ++i) {
        int& slot = deviations.rounding[static_cast<std::size_t>(deviation.slots[i])];
        if (!set_once(slot, deviation.values[i], -1)) return false;
      }
      return true;
    case Deviation::Field::Halving:
      if (deviations.halves_towards_zero) return false;
      deviations.halves_towards_zero = true;
      return true;
    case Deviation::Field::RegisterBits:
      return set_once(deviations.register_bits, deviation.values[0], 11);
    case Deviation::Field::ClampLow:
      return set_once(deviations.clamp_low, deviation.values[0], 0);
    case Deviation::Field::ClampHigh:
      return set_once(deviations.clamp_high, deviation.values[0], 255);
    case Deviation::Field::Compare:
      return set_once(deviations.compare, deviation.values[0], 0);
    case Deviation::Field::Widening:
      return set_once(deviations.widening, deviation.values[0], 0);
    case Deviation::Field::ClampWraps:
      if (deviations.clamp_wraps) return false;
      deviations.clamp_wraps = true;
      return true;
    case Deviation::Field::WrapBits:
      return set_once(deviations.wrap_bits, deviation.values[0], 0);
    case Deviation::Field::CopyOrder:
      return set_order(deviations.copy_order, deviation.values);
    case Deviation::Field::Rgb8Order:
      return set_order(deviations.rgb8_order, deviation.values);
    case Deviation::Field::Rgba6Order:
      return set_order(deviations.rgba6_order, deviation.values);
    case Deviation::Field::Inputs:
      return set_order(deviations.inputs, deviation.values);
    case Deviation::Field::StageCount:
      if (deviations.one_stage_fewer) return false;
      deviations.one_stage_fewer = true;
      return true;
    case Deviation::Field::Fraction:
    case Deviation::Field::Selector: {
      const bool fraction = deviation.field == Deviation::Field::Fraction;
      for (const int table : {1, 2}) {
        // Table 3 passes for both bits, so the same slots and values go into the colour entries
        // first and then into the alpha ones.
        if ((deviation.table & table) == 0) continue;
        const std::span<int> entries =
            fraction ? std::span<int>(table == 1 ? deviations.colour_fraction : deviations.alpha_fraction)
                     : std::span<int>(table == 1 ? deviations.colour_selector : deviations.alpha_selector);
        for (std::size_t i = 0; i < deviation.slots.size(); ++i) {
          if (!set_once(entries[static_cast<std::size_t>(deviation.slots[i])], deviation.values[i], -1)) {
            return false;
          }
        }
      }
      return true;
    }
  }
  return false;
}

std::vector<Deviation> deviations_to_try(const std::vector<Reading>& failures) {
  std::vector<Deviation> out;
  bool combiner = false;
  // Pairs of konst step and value read. A repeated pair adds nothing, and only the first sixteen
  // different pairs give candidates. Step 64, the Half input, has no selector and is passed over.
  std::set<std::pair<int, int>> konst_seen;
  for (const Reading& one : failures) {
    if (one.check.kind != CheckKind::Konst) {
      combiner = true;
    } else if (one.check.value < 64 && konst_seen.insert({one.check.value, one.measured}).second &&
               konst_seen.size() <= 16) {
      // Steps 32 to 63 are the alpha selectors: step 40 becomes alpha selector 8.
      add_konst_deviations(one.check.value % 32, one.check.value >= 32, one.measured, out);
    }
  }
  if (combiner) {
    add_combiner_deviations(failures, out);
    add_arithmetic_deviations(out);
  }
  // Channel orders, input swaps and the stage count can affect konst checks as well as combiner
  // checks, so they are tried after a failure of either kind.
  if (!failures.empty()) {
    add_channel_deviations(out);
    add_input_swaps(out);
    out.push_back({Deviation::Field::StageCount, {}, 0, {1},
                   "the GPU runs one TEV stage fewer than the GenMode word's count (its last "
                   "stage is left out)"});
  }
  // Two failures may suggest the same deviation.
  std::set<std::string> said;
  // The words are the identity: the first candidate with a given sentence stays, so candidates
  // that differ in effect must also differ in wording.
  std::erase_if(out, [&said](const Deviation& one) { return !said.insert(one.words).second; });
  return out;
}

}  // namespace tevclient::diagnosis

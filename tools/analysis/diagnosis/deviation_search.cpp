#include "tools/analysis/diagnosis/deviation_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <span>

#include "tools/run/message_fields.h"

namespace tevclient::diagnosis {
namespace {

constexpr const char* scale_names[] = {"1", "2", "4"};
constexpr const char* compare_words[] = {"", "a >= b", "a == b", "a < b", "a <= b", "a != b"};

// The rounding constants tried instead of the rule's, nearest first.
std::vector<int> roundings_near(int rule) {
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
      out.push_back({Deviation::Field::Rounding, {op * 4, op * 4 + 1, op * 4 + 2}, 0,
                     {value, value, value},
                     fmt::format("{} rounds with {}, not {}", what, value, rule)});
    }
    for (int scale = 0; scale < 3; ++scale) {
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

const char* table_words(int table) {
  return table == 1 ? "the colour selector" : table == 2 ? "the alpha selector" : "the selector";
}

// A konst check that read `value`: a fraction that gives it, or a selector that acts as one
// whose value it is.
void add_konst_deviations(int selector, bool alpha, int value, std::vector<Deviation>& out) {
  const int own = alpha ? 2 : 1;
  for (const int table : {own, 3}) {
    if (selector < 8) {
      const int rule = konst_output(selector);
      out.push_back({Deviation::Field::Fraction, {selector}, table, {value},
                     fmt::format("{} {} gives {}, not {}", table_words(table),
                                 konst_selector_name(selector), value, rule)});
    }
    for (int other = 0; other < 32; ++other) {
      if (other == selector || konst_output(other + (alpha ? 32 : 0)) != value) continue;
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

bool set_once(int& field, int value, int unset) {
  if (field != unset) return false;
  field = value;
  return true;
}

}  // namespace

bool apply(const Deviation& deviation, Deviations& deviations) {
  switch (deviation.field) {
    case Deviation::Field::Rounding:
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
    case Deviation::Field::Fraction:
    case Deviation::Field::Selector: {
      const bool fraction = deviation.field == Deviation::Field::Fraction;
      for (const int table : {1, 2}) {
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
  std::set<std::pair<int, int>> konst_seen;
  for (const Reading& one : failures) {
    if (one.check.kind != CheckKind::Konst) {
      combiner = true;
    } else if (one.check.value < 64 && konst_seen.insert({one.check.value, one.measured}).second &&
               konst_seen.size() <= 16) {
      add_konst_deviations(one.check.value % 32, one.check.value >= 32, one.measured, out);
    }
  }
  if (combiner) add_combiner_deviations(failures, out);
  // Two failures may suggest the same deviation.
  std::set<std::string> said;
  std::erase_if(out, [&said](const Deviation& one) { return !said.insert(one.words).second; });
  return out;
}

}  // namespace tevclient::diagnosis

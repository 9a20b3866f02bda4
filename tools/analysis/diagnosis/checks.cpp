/*
 * Turns the test run's records into checks whose expected readings can be computed for a given
 * variant of the GPU. A check comes either from one failure message or, for a closed test, from
 * its subtest count, which is enough to rebuild the full list in order. Both routes yield the same
 * Check values, so a failure can be matched with its entry in the list. The output function then
 * passes a check's inputs or value to the model for its kind.
 */
#include "tools/analysis/diagnosis/checks.h"

#include <algorithm>
#include <array>

#include "tools/analysis/diagnosis/console_rand.h"
#include "tools/run/progress.h"

namespace tevclient::diagnosis {
namespace {

// The field value of a setting printed by name, or -1.
template <std::size_t n>
int index_of(const std::array<std::string_view, n>& names, std::string_view name) {
  const auto found = std::find(names.begin(), names.end(), name);
  // The position in the list is the field value, so the order of the names matters: for the
  // scales, "4" gives 2 and "0.5" gives 3.
  return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

std::string_view setting(const MessageFields& fields, std::string_view name) {
  for (const auto& [field, value] : fields.settings()) {
    if (field == name) return value;
  }
  // A missing setting reads as an empty view, which matches no listed name and so becomes -1 in
  // index_of.
  return {};
}

std::optional<Check> random_check(const MessageFields& fields) {
  constexpr std::array<std::string_view, 4> scales = {"1", "2", "4", "0.5"};
  constexpr std::array<std::string_view, 3> biases = {"0", "+0.5", "-0.5"};
  constexpr std::array<std::string_view, 2> ops = {"Add", "Subtract"};
  constexpr std::array<std::string_view, 2> clamps = {"false", "true"};
  const int scale = index_of(scales, setting(fields, "shift"));
  const int bias = index_of(biases, setting(fields, "bias"));
  const int op = index_of(ops, setting(fields, "op"));
  const int clamp = index_of(clamps, setting(fields, "clamp"));
  const auto a = fields.a(), b = fields.b(), c = fields.c(), d = fields.d();
  if (scale < 0 || bias < 0 || op < 0 || clamp < 0 || !a || !b || !c || !d) return std::nullopt;
  const auto in_range = [](long long v) { return v >= -1024 && v <= 1023; };
  // Tested as long long, before the casts to int below can narrow a value; the range is that of a
  // signed 11-bit number.
  if (!in_range(*a) || !in_range(*b) || !in_range(*c) || !in_range(*d)) return std::nullopt;
  Check check{CheckKind::Random, {}, 0};
  check.inputs = {static_cast<int>(*a), static_cast<int>(*b), static_cast<int>(*c),
                  static_cast<int>(*d), scale, bias, op, clamp == 1};
  return check;
}

}  // namespace

int check_output(const Check& check, Variant variant) {
  switch (check.kind) {
    case CheckKind::Sweep:
      return sweep_output(check.value, variant);
    case CheckKind::Random:
      return random_output(check.inputs, variant);
    case CheckKind::Compare:
      return compare_output(check.value, variant);
    case CheckKind::Konst:
      return konst_output(check.value, variant);
  }
  return 0;
}

std::optional<Check> check_of_failure(long long subtest, const MessageFields& fields) {
  const std::string_view kind = fields.check();
  const std::optional<long long> expected = fields.expected();
  if (kind == "random") return random_check(fields);
  // A sweep check expects the register value itself, so the expected number identifies the check.
  if (kind == "sweep" && expected && *expected >= -1024 && *expected <= 1022) {
    return Check{CheckKind::Sweep, {}, static_cast<int>(*expected)};
  }
  const std::string_view run = setting(fields, "run");
  if (kind == "compare" && (run == "0" || run == "1")) {
    return Check{CheckKind::Compare, {}, run == "1" ? 1 : 0};
  }
  if (kind == "konst" && subtest >= 1 && subtest <= 64) {
    // Subtests count from 1 and konst steps from 0: subtest 64 is step 63, which leaves step 64
    // for Half.
    return Check{CheckKind::Konst, {}, static_cast<int>(subtest - 1)};
  }
  if (kind == "half") return Check{CheckKind::Konst, {}, 64};
  return std::nullopt;
}

std::vector<Check> checks_of_test(const TestRecord& test) {
  std::vector<Check> checks;
  if (!test.closed) return checks;
  if (test.number == 2 && test.subtests == konst_test_checks) {
    for (int step = 0; step < konst_test_checks; ++step) {
      checks.push_back({CheckKind::Konst, {}, step});
    }
    return checks;
  }
  // The random phase may have been cut short (the Home button), never lengthened.
  const long long random = test.subtests - sweep_checks - compare_checks;
  // A negative count must be turned away before the casts to size_t, where it would become huge.
  if (test.number != 1 || random < 0 || random > 61440) return checks;
  checks.reserve(static_cast<std::size_t>(test.subtests));
  // Gives 2047 entries, so the first random case sits at index 2047.
  for (int value = -1024; value <= 1022; ++value) {
    checks.push_back({CheckKind::Sweep, {}, value});
  }
  for (const CombinerCase& one : random_phase_cases(static_cast<std::size_t>(random))) {
    checks.push_back({CheckKind::Random, one, 0});
  }
  checks.push_back({CheckKind::Compare, {}, 0});
  checks.push_back({CheckKind::Compare, {}, 1});
  return checks;
}

}  // namespace tevclient::diagnosis

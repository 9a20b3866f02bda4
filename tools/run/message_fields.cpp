/*
 * Turns a failure message back into the numbers and settings it was printed from, by matching it
 * against known formats. read_message_fields tries the formats in turn with match_format, and the
 * first that fits decides the check and which field goes into which slot. The settings stay views
 * into the message; SettingList pairs them with their names on request and adds the signed
 * difference. FailureFields finds results by a failure's address, so failures must be in their
 * final place before they are read and stay there while the fields are in use.
 */
#include "tools/run/message_fields.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <charconv>
#include <initializer_list>

namespace tevclient {
namespace {

// The whole text must be one decimal number. from_chars stops without error at the x in "12x", so
// the end is compared too. Empty text, a leading "+" or space, and a value beyond long long give
// nothing.
std::optional<long long> number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// read_message_fields indexes the fields by the order of the holes here, so the two must change
// together. The sweep and konst messages give the measured value before the expected one.
constexpr std::string_view random_format =
    "Mismatch on a={}, b={}, c={}, d={}, shift={}, bias={}, op={}, clamp={}: expected {}, got {}";
constexpr std::string_view sweep_format = "Got {}, expected {}";
constexpr std::string_view compare_format = "Mismatch on run {}: expected {}, got {}";
constexpr std::string_view konst_format = "konst test failed; actual {}, expected {}";
constexpr std::string_view half_format = "TevColorArg::Half test failed; actual {}";

}  // namespace

// Goes from left to right: strips the literal before a hole, then gives the hole the text up to
// the first occurrence of the next literal. "Got 5, expected 7" against the sweep format gives "5"
// and "7". The fields are views into `text`.
std::optional<std::vector<std::string_view>> match_format(std::string_view format,
                                                          std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t hole = format.find("{}");
    const std::string_view literal = format.substr(0, hole);
    if (!text.starts_with(literal)) return std::nullopt;
    text.remove_prefix(literal.size());
    if (hole == std::string_view::npos) return text.empty() ? std::optional(fields) : std::nullopt;
    format.remove_prefix(hole + 2);
    const std::string_view next = format.substr(0, format.find("{}"));
    // With no literal after the hole, as at the end of a format, the field takes all the remaining
    // text.
    const std::size_t end = next.empty() ? text.size() : text.find(next);
    if (end == std::string_view::npos) return std::nullopt;
    if (fields.empty()) fields.reserve(12);  // once: the random message has ten fields
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}

std::string konst_selector_name(int value) {
  static constexpr std::array<const char*, 32> names = {
      "V1",   "V7_8", "V3_4", "V5_8", "V1_2", "V3_8", "V1_4", "V1_8", "8",    "9",    "10",
      "11",   "K0",   "K1",   "K2",   "K3",   "K0_R", "K1_R", "K2_R", "K3_R", "K0_G", "K1_G",
      "K2_G", "K3_G", "K0_B", "K1_B", "K2_B", "K3_B", "K0_A", "K1_A", "K2_A", "K3_A"};
  if (value < 0 || value >= 32) return std::to_string(value);
  return names[static_cast<std::size_t>(value)];
}

namespace {

// Indexed by CheckIndex, so both lists must keep the same order. "other" comes first because a
// fresh MessageFields has check_ 0.
constexpr std::array<std::string_view, 6> check_names = {"other",   "random", "sweep",
                                                         "compare", "konst",  "half"};
enum CheckIndex : std::uint8_t { other, random, sweep, compare, konst, half };

// The names of each check's settings, in the order they are given.
constexpr std::array<std::string_view, 4> random_settings = {"op", "shift", "bias", "clamp"};
constexpr std::array<std::string_view, 1> compare_settings = {"run"};
constexpr std::array<std::string_view, 1> selector_settings = {"selector"};

// The index is the position in values_, so read_message_fields must store the values in the order
// of these names. The default serves konst and half, which both store a selector.
std::string_view setting_name(std::uint8_t check, std::size_t index) {
  switch (check) {
    case random: return random_settings[index];
    case compare: return compare_settings[index];
    default: return selector_settings[index];
  }
}

// "kcsel V3_8", "kasel K0": the konst test's selectors by check, 1 to 64.
std::string_view konst_selector_of(long long subtest) {
  // Static because the views handed out must outlive the call. Subtest 45 gives index 44, which is
  // selector 12 in the second half: "kasel K0".
  static const std::array<std::string, 64> names = [] {
    std::array<std::string, 64> all;
    for (int value = 0; value < 32; ++value) {
      all[static_cast<std::size_t>(value)] = "kcsel " + konst_selector_name(value);
      all[static_cast<std::size_t>(value) + 32] = "kasel " + konst_selector_name(value);
    }
    return all;
  }();
  return names[static_cast<std::size_t>(subtest - 1)];
}

// "Subtract (1)" -> "Subtract": an enumeration printed with its number.
std::string_view name_of(std::string_view printed) {
  const std::size_t open = printed.rfind(" (");
  if (open != std::string_view::npos && printed.ends_with(')')) printed = printed.substr(0, open);
  return printed;
}

}  // namespace

std::string_view MessageFields::check() const { return check_names[check_]; }

void MessageFields::set(Slot slot, std::optional<long long> value) {
  // A number that did not parse leaves its bit in present_ clear, so the getter returns nothing
  // and a real 0 stays distinct from a missing value.
  if (!value) return;
  numbers_[slot] = *value;
  present_ = static_cast<std::uint8_t>(present_ | (1u << slot));
}

SettingList::SettingList(const MessageFields& fields) {
  for (std::size_t i = 0; i < fields.value_count_; ++i) {
    items_[count_++] = {setting_name(fields.check_, i), fields.values_[i]};
  }
  const auto expected = fields.expected(), measured = fields.measured();
  long long difference = 0;
  // The values come from the message and may lie at opposite ends of long long; if the subtraction
  // overflows, no difference is listed. Measured 132 against expected 128 gives "+4", equal values
  // give "0".
  if (expected && measured && !__builtin_sub_overflow(*measured, *expected, &difference)) {
    char* at = difference_.data();
    if (difference > 0) *at++ = '+';
    at = std::to_chars(at, difference_.data() + difference_.size(), difference).ptr;
    items_[count_++] = {"difference", std::string_view(difference_.data(),
                                                       static_cast<std::size_t>(at - difference_.data()))};
  }
}

MessageFields read_message_fields(long long subtest, std::string_view message) {
  MessageFields fields;
  using F = MessageFields;
  const auto values = [&fields](std::initializer_list<std::string_view> given) {
    for (const std::string_view value : given) fields.values_[fields.value_count_++] = value;
  };
  if (const auto f = match_format(random_format, message)) {
    const auto& v = *f;
    fields.check_ = random;
    fields.set(F::a_slot, number(v[0]));
    fields.set(F::b_slot, number(v[1]));
    fields.set(F::c_slot, number(v[2]));
    fields.set(F::d_slot, number(v[3]));
    // Reordered to match random_settings: the message prints shift and bias before op.
    values({name_of(v[6]), name_of(v[4]), name_of(v[5]), v[7]});
    fields.set(F::expected_slot, number(v[8]));
    fields.set(F::measured_slot, number(v[9]));
  } else if (const auto f = match_format(sweep_format, message)) {
    fields.check_ = sweep;
    fields.set(F::measured_slot, number((*f)[0]));
    fields.set(F::expected_slot, number((*f)[1]));
  } else if (const auto f = match_format(compare_format, message)) {
    fields.check_ = compare;
    values({(*f)[0]});
    fields.set(F::expected_slot, number((*f)[1]));
    fields.set(F::measured_slot, number((*f)[2]));
  } else if (const auto f = match_format(konst_format, message)) {
    fields.check_ = konst;
    // Checks 1-32 select a konst colour (kcsel), 33-64 a konst alpha (kasel).
    if (subtest >= 1 && subtest <= 64) values({konst_selector_of(subtest)});
    fields.set(F::measured_slot, number((*f)[0]));
    fields.set(F::expected_slot, number((*f)[1]));
  } else if (const auto f = match_format(half_format, message)) {
    fields.check_ = half;
    values({"Half"});
    fields.set(F::measured_slot, number((*f)[0]));
    fields.set(F::expected_slot, 128);
  }
  // A message of a known shape whose numbers are not numbers is of no known shape.
  const bool inputs = fields.check_ != random || (fields.a() && fields.b() && fields.c());
  // A fresh object drops the check and settings along with the numbers, so "Got x, expected 7"
  // ends up as "other".
  if (fields.check_ != other && !(fields.expected() && fields.measured() && inputs)) return {};
  return fields;
}

void FailureFields::read_test(const TestRecord& test) {
  if (test.failures.empty()) return;
  TestFields entry{test.failures.data(), {}};
  entry.fields.reserve(test.failures.size());
  for (const Failure& failure : test.failures) {
    // The settings view failure.message, so moving or changing that string would leave them
    // dangling.
    entry.fields.push_back(read_message_fields(failure.subtest, failure.message));
  }
  // In the order of their failures' places, to be found by a failure's address.
  const auto place = std::upper_bound(
      tests_.begin(), tests_.end(), entry.first, [](const Failure* first, const TestFields& other) {
        // std::less orders pointers into different arrays consistently, which a plain < does not
        // promise.
        return std::less<const Failure*>()(first, other.first);
      });
  tests_.insert(place, std::move(entry));
}

void FailureFields::read_failure(const Failure& failure) {
  others_.try_emplace(&failure, read_message_fields(failure.subtest, failure.message));
}

// Takes the last test whose first failure is not past the wanted address, then checks that the
// address falls within that test. In a test of 3 failures the third has offset 2; an address
// beyond them is looked up in others_ instead.
const MessageFields& FailureFields::of(const Failure& failure) const {
  const auto after = std::upper_bound(
      tests_.begin(), tests_.end(), &failure, [](const Failure* wanted, const TestFields& test) {
        return std::less<const Failure*>()(wanted, test.first);
      });
  if (after != tests_.begin()) {
    const TestFields& test = *std::prev(after);
    const auto offset = std::less<const Failure*>()(&failure, test.first + test.fields.size())
                            ? &failure - test.first
                            : -1;
    if (offset >= 0) return test.fields[static_cast<std::size_t>(offset)];
  }
  static const MessageFields unread;
  const auto found = others_.find(&failure);
  return found == others_.end() ? unread : found->second;
}

}  // namespace tevclient

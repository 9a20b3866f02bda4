#include "tools/run/message_fields.h"

#include <array>
#include <charconv>

namespace tevclient {
namespace {

std::optional<long long> number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "Subtract (1)" -> "Subtract": an enumeration printed with its number.
std::string name_of(std::string_view printed) {
  const std::size_t open = printed.rfind(" (");
  if (open != std::string_view::npos && printed.ends_with(')')) printed = printed.substr(0, open);
  return std::string(printed);
}

constexpr std::string_view random_format =
    "Mismatch on a={}, b={}, c={}, d={}, shift={}, bias={}, op={}, clamp={}: expected {}, got {}";
constexpr std::string_view sweep_format = "Got {}, expected {}";
constexpr std::string_view compare_format = "Mismatch on run {}: expected {}, got {}";
constexpr std::string_view konst_format = "konst test failed; actual {}, expected {}";
constexpr std::string_view half_format = "TevColorArg::Half test failed; actual {}";

}  // namespace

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

// The check and fields of a message of one of the program's shapes.
MessageFields read_shape(long long subtest, std::string_view message) {
  MessageFields fields;
  if (const auto f = match_format(random_format, message)) {
    const auto& v = *f;
    fields.check = "random";
    fields.a = number(v[0]);
    fields.b = number(v[1]);
    fields.c = number(v[2]);
    fields.d = number(v[3]);
    fields.settings = {{"op", name_of(v[6])},
                       {"shift", name_of(v[4])},
                       {"bias", name_of(v[5])},
                       {"clamp", std::string(v[7])}};
    fields.expected = number(v[8]);
    fields.measured = number(v[9]);
  } else if (const auto f = match_format(sweep_format, message)) {
    fields.check = "sweep";
    fields.measured = number((*f)[0]);
    fields.expected = number((*f)[1]);
  } else if (const auto f = match_format(compare_format, message)) {
    fields.check = "compare";
    fields.settings = {{"run", std::string((*f)[0])}};
    fields.expected = number((*f)[1]);
    fields.measured = number((*f)[2]);
  } else if (const auto f = match_format(konst_format, message)) {
    fields.check = "konst";
    // Checks 1-32 select a konst colour (kcsel), 33-64 a konst alpha (kasel).
    const bool colour = subtest >= 1 && subtest <= 32;
    const bool alpha = subtest >= 33 && subtest <= 64;
    if (colour || alpha) {
      const int value = static_cast<int>(colour ? subtest - 1 : subtest - 33);
      fields.settings = {{"selector", std::string(colour ? "kcsel " : "kasel ") +
                                          konst_selector_name(value)}};
    }
    fields.measured = number((*f)[0]);
    fields.expected = number((*f)[1]);
  } else if (const auto f = match_format(half_format, message)) {
    fields.check = "half";
    fields.settings = {{"selector", "Half"}};
    fields.measured = number((*f)[0]);
    fields.expected = 128;
  }
  return fields;
}

}  // namespace

MessageFields read_message_fields(long long subtest, std::string_view message) {
  MessageFields fields = read_shape(subtest, message);
  // A message of a known shape whose numbers are not numbers is of no known shape.
  const bool inputs = fields.check != "random" || (fields.a && fields.b && fields.c);
  if (fields.check != "other" && !(fields.expected && fields.measured && inputs)) return {};
  long long difference = 0;
  if (fields.expected && fields.measured &&
      !__builtin_sub_overflow(*fields.measured, *fields.expected, &difference)) {
    fields.settings.push_back(
        {"difference", (difference > 0 ? "+" : "") + std::to_string(difference)});
  }
  return fields;
}

}  // namespace tevclient

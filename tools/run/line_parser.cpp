/*
 * Translates between the console lines of the test program and typed values. parse_line picks a
 * candidate by the first character and lets one parser confirm the whole line; whatever does not
 * match exactly becomes an OtherLine. The parsers consume their own copy of the view from the
 * front with take_literal and take_decimal, and format_line is the inverse. A change to a line's
 * wording has to be made on both sides, or the round trip breaks.
 */
#include "tools/run/line_parser.h"

#include <charconv>
#include <fmt/format.h>

namespace tevclient {
namespace {

constexpr std::string_view greeting_text = "Hello world!";
constexpr std::string_view closing_text = "Shutting down...";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// Reads a non-negative decimal number at the front of `text` as printf's %d / %lld writes it
// (no sign, no leading zero unless the number is 0) and removes it from `text`.
template <typename T>
bool take_decimal(std::string_view& text, T& value) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  // "0" is accepted, while "07" and an empty front are refused, as they could not be printed back
  // unchanged.
  if (digits == 0 || (digits > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
  // A number too large for T fails here, so 99999999999 is refused for an int instead of wrapping.
  // `text` is still untouched at this point.
  if (error != std::errc() || end != text.data() + digits) return false;
  text.remove_prefix(digits);
  return true;
}

// Removes the literal only if it matches, so calls can be chained with && and an alternative can
// be tried after a mismatch.
bool take_literal(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

bool parse_progress(std::string_view text, ProgressLine& out) {
  if (!take_literal(text, "progress: ")) return false;
  // Eight hexadecimal digits are the most that fit the 32-bit value. Upper-case digits are refused
  // below because format_line writes lower case.
  if (text.empty() || text.size() > 8 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (!is_lower_hex_digit(c)) return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out.value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

bool parse_summary(std::string_view text, SummaryLine& out) {
  if (!take_literal(text, "Test ") || !take_decimal(text, out.test)) return false;
  if (take_literal(text, " passed (")) {
    out.passed = true;
    out.failures = 0;
    return take_decimal(text, out.subtests) && text == " subtests)";
  }
  out.passed = false;
  // The failed match of " passed (" consumed nothing, so this continues right after the test
  // number. On a mismatch `out` may be partly filled, but parse_line then discards it.
  return take_literal(text, " failed (") && take_decimal(text, out.subtests) &&
         take_literal(text, " subtests, ") && take_decimal(text, out.failures) &&
         text == " failures)";
}

bool parse_failure(std::string_view text, FailureLine& out) {
  if (!take_literal(text, "Subtest ") || !take_decimal(text, out.subtest) ||
      !take_literal(text, " failed in ")) {
    return false;
  }
  // The file name ends at the first " on line <number>: "; the message is free text.
  constexpr std::string_view marker = " on line ";
  for (std::size_t at = text.find(marker); at != std::string_view::npos;
       at = text.find(marker, at + 1)) {
    std::string_view rest = text.substr(at + marker.size());
    int line = 0;
    if (take_decimal(rest, line) && take_literal(rest, ": ")) {
      out.file = text.substr(0, at);
      out.line = line;
      out.message = rest;
      return true;
    }
  }
  return false;
}

}  // namespace

ParsedLine parse_line(std::string_view line) {
  if (line == greeting_text) return GreetingLine{};
  // Compared before the branch for 'S', which would otherwise take this line and report it as an
  // OtherLine.
  if (line == closing_text) return ClosingLine{};
  if (line.starts_with('S')) {
    if (FailureLine failure; parse_failure(line, failure)) return failure;
  } else if (line.starts_with('p')) {
    if (ProgressLine progress; parse_progress(line, progress)) return progress;
  } else if (line.starts_with('T')) {
    if (SummaryLine summary; parse_summary(line, summary)) return summary;
  }
  return OtherLine{line};
}

std::string format_line(const ParsedLine& parsed) {
  // std::visit needs an overload for each alternative, so a new kind of line does not compile
  // until its text is defined here.
  struct Formatter {
    std::string operator()(const OtherLine& l) const { return std::string(l.text); }
    std::string operator()(const GreetingLine&) const { return std::string(greeting_text); }
    std::string operator()(const ClosingLine&) const { return std::string(closing_text); }
    std::string operator()(const FailureLine& l) const {
      return fmt::format("Subtest {} failed in {} on line {}: {}", l.subtest, l.file, l.line,
                         l.message);
    }
    std::string operator()(const ProgressLine& l) const {
      return fmt::format("progress: {:x}", l.value);
    }
    std::string operator()(const SummaryLine& l) const {
      if (l.passed) return fmt::format("Test {} passed ({} subtests)", l.test, l.subtests);
      return fmt::format("Test {} failed ({} subtests, {} failures)", l.test, l.subtests,
                         l.failures);
    }
  };
  return std::visit(Formatter{}, parsed);
}

}  // namespace tevclient

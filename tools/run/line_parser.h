// Recognises the lines that the test program sends over its console connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tevclient {

// "Hello world!": the first line after the program accepted the connection.
struct GreetingLine {};

// "Shutting down...": the last line of a run.
struct ClosingLine {};

// "Subtest %lld failed in %s on line %d: %s"
struct FailureLine {
  long long subtest = 0;
  std::string_view file;
  int line = 0;
  std::string_view message;
};

// "progress: %x" — the combiner test's random phase, every 256 iterations.
struct ProgressLine {
  std::uint32_t value = 0;
};

// "Test %d passed (%lld subtests)" or "Test %d failed (%lld subtests, %lld failures)"
struct SummaryLine {
  int test = 0;
  bool passed = false;
  long long subtests = 0;
  long long failures = 0;
};

// Anything else.
struct OtherLine {
  std::string_view text;
};

using ParsedLine =
    std::variant<OtherLine, GreetingLine, FailureLine, ProgressLine, SummaryLine, ClosingLine>;

// Classifies one line (without its line feed). The views in the result point into `line`.
// Recognition is exact: numbers are plain decimal (hexadecimal for progress) as printf writes
// them, without sign, leading zeros or spaces, so format_line(parse_line(x)) == x for every
// recognised line.
ParsedLine parse_line(std::string_view line);

// The text that the program prints for a parsed line (without the line feed).
std::string format_line(const ParsedLine& parsed);

}  // namespace tevclient

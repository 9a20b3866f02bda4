// libFuzzer entry: the input is an expectations file, then (after the first NUL byte) a
// failure message. A file that parses is matched, at the edges of every range it names,
// against the message, and the indexed lookup (all patterns searched at once) must agree with
// a plain scan in file order, each pattern on its own.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <re2/re2.h>
#include <string>
#include <string_view>
#include <vector>

#include "tools/decide/expectations.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The first entry in file order that covers the failure and whose pattern, if any, matches.
const tevclient::Expectation* scanned(const tevclient::Expectations& known, int test,
                                      long long subtest, std::string_view message) {
  for (const tevclient::Expectation& entry : known.entries) {
    if (!entry.covers(test, subtest)) continue;
    if (entry.pattern < 0) return &entry;
    const RE2 pattern(known.patterns.at(static_cast<std::size_t>(entry.pattern)), RE2::Quiet);
    if (RE2::PartialMatch(re2::StringPiece(message.data(), message.size()), pattern)) return &entry;
  }
  return nullptr;
}

// Subtests at and around the edges of the entry's ranges.
std::vector<long long> probes(const tevclient::Expectation& entry) {
  std::vector<long long> out = {0, 1};
  for (const tevclient::SubtestRange& range : entry.subtests) {
    for (long long edge : {range.first, range.last}) {
      out.push_back(edge);
      if (edge > 0) out.push_back(edge - 1);
      if (edge < LLONG_MAX) out.push_back(edge + 1);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view file = input.substr(0, split);
  const std::string_view message =
      split == std::string_view::npos ? std::string_view("Got 1, expected 2") : input.substr(split + 1);
  std::string error;
  const auto known = tevclient::parse_expectations(file, "fuzz.txt", error);
  if (!known) {
    check(error.starts_with("fuzz.txt:"));
    return 0;
  }
  for (const tevclient::Expectation& entry : known->entries) {
    check(entry.line >= 1);
    check(entry.every_subtest || !entry.subtests.empty() || entry.pattern >= 0);
    if (entry.pattern >= 0) check(known->patterns.at(static_cast<std::size_t>(entry.pattern)) == entry.pattern_text);
    const std::vector<int> tests = entry.test ? std::vector<int>{*entry.test, *entry.test ^ 1}
                                              : std::vector<int>{0, 7};
    for (const int test : tests) {
      for (const long long subtest : probes(entry)) {
        const tevclient::Expectation* found = known->match(test, subtest, message);
        check(found == scanned(*known, test, subtest, message));
      }
    }
  }
  return 0;
}

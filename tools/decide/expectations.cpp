#include "tools/decide/expectations.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fmt/format.h>
#include <re2/re2.h>

#include "tools/run/input_file.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

constexpr std::string_view blanks = " \t";

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string_view take_word(std::string_view& text) {
  text = text.substr(std::min(text.size(), text.find_first_not_of(blanks)));
  const std::size_t end = std::min(text.size(), text.find_first_of(blanks));
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  text = text.substr(std::min(text.size(), text.find_first_not_of(blanks)));
  return word;
}

// The first repeat ({n}, {n,} or {n,m}) in an RE2 pattern with a count over RE2's limit, which
// RE2 would take as literal text rather than refuse; empty if there is none. Escapes, \Q...\E
// and character classes are skipped as RE2 reads them.
std::string_view repeat_over_limit(std::string_view pattern) {
  const auto count_at = [&](std::size_t& at, bool& over) {
    const std::size_t begin = at;
    while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9') ++at;
    long long value = 0;
    const auto [end, error] = std::from_chars(pattern.data() + begin, pattern.data() + at, value);
    if (at > begin && (error != std::errc() || value > max_pattern_repeat)) over = true;
    return at > begin;
  };
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '\\' && pattern.substr(at, 2) == "\\Q") {
      const std::size_t end = pattern.find("\\E", at + 2);
      if (end == std::string_view::npos) return {};
      at = end + 1;
    } else if (c == '\\') {
      ++at;
    } else if (c == '[') {
      ++at;
      if (at < pattern.size() && pattern[at] == '^') ++at;
      if (at < pattern.size() && pattern[at] == ']') ++at;  // a ']' first is a member
      for (; at < pattern.size() && pattern[at] != ']'; ++at) {
        if (pattern[at] == '\\') {
          ++at;
        } else if (pattern.substr(at, 2) == "[:") {
          const std::size_t end = pattern.find(":]", at + 2);
          if (end != std::string_view::npos) at = end + 1;
        }
      }
    } else if (c == '{') {
      std::size_t end = at + 1;
      bool over = false;
      if (!count_at(end, over)) continue;
      if (end < pattern.size() && pattern[end] == ',') count_at(++end, over);
      if (end < pattern.size() && pattern[end] == '}' && over) return pattern.substr(at, end + 1 - at);
    }
  }
  return {};
}

// Compiles the pattern of an entry; on a mistake returns the reason.
std::string compile_pattern(const std::string& pattern, Expectation& entry) {
  const auto invalid = [&](std::string_view reason) {
    return fmt::format("the message pattern /{}/ is not a valid regular expression: {}",
                       printable_text(pattern, 60), reason);
  };
  if (const std::string_view repeat = repeat_over_limit(pattern); !repeat.empty()) {
    return invalid(fmt::format("the repeat count in {} is over the limit of {}",
                               printable_text(repeat, 40), max_pattern_repeat));
  }
  RE2::Options options;
  options.set_log_errors(false);
  options.set_never_capture(true);
  auto compiled = std::make_shared<const RE2>(pattern, options);
  if (!compiled->ok()) return invalid(compiled->error());
  if (compiled->ProgramSize() > max_pattern_size) {
    return fmt::format(
        "the message pattern /{}/ is too large: it compiles to {} RE2 instructions, at most {} "
        "are allowed (each costs time for every character of a message)",
        printable_text(pattern, 60), compiled->ProgramSize(), max_pattern_size);
  }
  entry.pattern = std::move(compiled);
  return {};
}

// Parses one entry; on a mistake returns the reason.
std::string parse_entry(std::string_view text, Expectation& entry) {
  const std::string_view outcome = take_word(text);
  if (outcome == "fail") {
    entry.outcome = Expected::Fail;
  } else if (outcome == "flake") {
    entry.outcome = Expected::Flake;
  } else {
    return fmt::format("\"{}\" is not an outcome (fail or flake)", printable_text(outcome, 40));
  }
  const std::string_view test = take_word(text);
  if (test.empty()) return "the test number is missing (a number or *)";
  if (test != "*") {
    int number = -1;
    const auto [end, error] = std::from_chars(test.data(), test.data() + test.size(), number);
    if (error != std::errc() || end != test.data() + test.size() || number < 0) {
      return fmt::format("\"{}\" is not a test number (a number or *)", printable_text(test, 40));
    }
    entry.test = number;
  }
  if (text.starts_with('*') && (text.size() == 1 || blanks.find(text[1]) != std::string::npos)) {
    entry.every_subtest = true;
    take_word(text);
  } else if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    const std::string_view list = take_word(text);
    const auto ranges = parse_subtest_list(list);
    if (!ranges) {
      return fmt::format("\"{}\" is not a list of subtests (such as 7 or 3,10-20)",
                         printable_text(list, 60));
    }
    entry.subtests = *ranges;
  }
  if (text.starts_with('/')) {
    std::size_t at = 1;
    std::string pattern;
    for (; at < text.size() && text[at] != '/'; ++at) {
      if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '/') ++at;
      else if (text[at] == '\\' && at + 1 < text.size()) pattern += text[at++];
      pattern += text[at];
    }
    if (at >= text.size()) return "the message pattern has no closing /";
    if (std::string reason = compile_pattern(pattern, entry); !reason.empty()) return reason;
    entry.pattern_text = pattern;
    text = trimmed(text.substr(at + 1));
  }
  if (!entry.every_subtest && entry.subtests.empty() && !entry.pattern) {
    return "say which subtests: numbers and ranges (3,10-20), * for all, or a /message pattern/";
  }
  if (text.starts_with('#')) {
    entry.note = std::string(trimmed(text.substr(1)));
  } else if (!text.empty()) {
    return fmt::format("unexpected \"{}\" (a note starts with #)", printable_text(text, 40));
  }
  return {};
}

}  // namespace

bool Expectation::covers(int test_number, long long subtest) const {
  if (test && *test != test_number) return false;
  if (every_subtest || (subtests.empty() && pattern)) return true;
  const auto it = std::upper_bound(
      subtests.begin(), subtests.end(), subtest,
      [](long long value, const SubtestRange& range) { return value < range.first; });
  return it != subtests.begin() && std::prev(it)->last >= subtest;
}

void Expectations::index() {
  tests_.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Expectation& entry = entries[i];
    auto found = std::find_if(tests_.begin(), tests_.end(),
                              [&](const TestIndex& index) { return index.test == entry.test; });
    if (found == tests_.end()) {
      tests_.push_back(TestIndex{entry.test, {}, {}, {}});
      found = tests_.end() - 1;
    }
    if (entry.every_subtest || entry.subtests.empty()) {
      found->every.push_back(i);
    } else {
      for (const SubtestRange& range : entry.subtests) {
        found->ranges.push_back({range.first, range.last, i});
      }
    }
  }
  for (TestIndex& index : tests_) {
    std::sort(index.ranges.begin(), index.ranges.end(),
              [](const Indexed& a, const Indexed& b) { return a.first < b.first; });
    long long reach = LLONG_MIN;
    for (const Indexed& range : index.ranges) index.reach.push_back(reach = std::max(reach, range.last));
  }
}

void Expectations::candidates(const TestIndex& index, long long subtest,
                              std::vector<std::size_t>& out) const {
  out.insert(out.end(), index.every.begin(), index.every.end());
  auto it = std::upper_bound(index.ranges.begin(), index.ranges.end(), subtest,
                             [](long long value, const Indexed& range) { return value < range.first; });
  for (std::size_t at = static_cast<std::size_t>(it - index.ranges.begin()); at-- > 0;) {
    if (index.reach[at] < subtest) break;
    if (index.ranges[at].last >= subtest) out.push_back(index.ranges[at].entry);
  }
}

const Expectation* Expectations::match(int test, long long subtest, std::string_view message) const {
  std::vector<std::size_t> found;
  for (const TestIndex& index : tests_) {
    if (!index.test || *index.test == test) candidates(index, subtest, found);
  }
  std::sort(found.begin(), found.end());
  for (const std::size_t i : found) {
    const Expectation& entry = entries[i];
    if (!entry.pattern ||
        RE2::PartialMatch(re2::StringPiece(message.data(), message.size()), *entry.pattern)) {
      return &entry;
    }
  }
  return nullptr;
}

std::optional<Expectations> parse_expectations(std::string_view text, const std::string& file,
                                               std::string& error) {
  Expectations expectations;
  expectations.file = file;
  // An editor's byte-order mark is no part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = std::min(text.size(), text.find('\n'));
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(std::min(text.size(), end + 1));
    if (line.empty() || line.starts_with('#')) continue;
    Expectation entry;
    entry.line = line_number;
    if (const std::string reason = parse_entry(line, entry); !reason.empty()) {
      error = fmt::format("{}:{}: {}", file, line_number, reason);
      return std::nullopt;
    }
    expectations.entries.push_back(std::move(entry));
  }
  expectations.index();
  return expectations;
}

std::optional<Expectations> read_expectations(const std::string& path, std::string& error) {
  const auto text = read_input_file(path, error);
  if (!text) return std::nullopt;
  return parse_expectations(*text, path, error);
}

std::string expectations_text(const std::vector<std::string>& header,
                              const std::vector<ExpectationLine>& lines) {
  std::string text;
  for (const std::string& line : header) text += "# " + line + "\n";
  if (!header.empty()) text += "\n";
  for (const ExpectationLine& line : lines) {
    std::string entry = fmt::format("{} {} {}", line.outcome == Expected::Fail ? "fail" : "flake",
                                    line.test, line.subtest);
    if (!line.note.empty()) {
      entry = fmt::format("{:<16} # {}", entry, printable_text(line.note, 200));
    }
    text += entry + "\n";
  }
  return text;
}

}  // namespace tevclient

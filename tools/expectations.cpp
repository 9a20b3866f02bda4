/*
 * Reads a list of expected failures and flakes, finds the entry that applies to a given subtest
 * and message, and writes such a list. parse_expectations turns each entry line into an
 * Expectation through parse_entry and stops at the first mistake; index() then groups the entries
 * by test and sorts their ranges, so that match() need not try them all. The index holds positions
 * in entries, so after a change to entries, index() has to run again before match().
 */
#include "tools/expectations.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "tools/printable_text.h"

namespace tevclient {
namespace {

constexpr std::string_view blanks = " \t";

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Takes the next word off the front of text, with the blanks on both sides, so that the caller
// sees the next item at once. When a search finds nothing it returns npos, the largest size_t,
// which min turns into text.size(), so the word comes back empty instead of substr throwing.
std::string_view take_word(std::string_view& text) {
  text = text.substr(std::min(text.size(), text.find_first_not_of(blanks)));
  const std::size_t end = std::min(text.size(), text.find_first_of(blanks));
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  text = text.substr(std::min(text.size(), text.find_first_not_of(blanks)));
  return word;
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
  // A * leaves entry.test unset, which covers() and match() take as every test.
  if (test != "*") {
    int number = -1;
    const auto [end, error] = std::from_chars(test.data(), test.data() + test.size(), number);
    // from_chars stops at the first character it cannot use, so 12x gives 12 and only the
    // comparison with the end rejects it. -3 parses in full, hence the check of the sign.
    if (error != std::errc() || end != test.data() + test.size() || number < 0) {
      return fmt::format("\"{}\" is not a test number (a number or *)", printable_text(test, 40));
    }
    entry.test = number;
  }
  // The * has to stand alone: *x stays in text and is refused further down.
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
    try {
      entry.pattern.emplace(pattern, std::regex::ECMAScript | std::regex::optimize);
    } catch (const std::regex_error& e) {
      return fmt::format("the message pattern /{}/ is not a valid regular expression: {}",
                         printable_text(pattern, 60), e.what());
    }
    entry.pattern_text = pattern;
    text = trimmed(text.substr(at + 1));
  }
  // A test number alone is refused, so an entry meant for a whole test has to say so with *.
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

// Goes by the numbers only; the message is left to match(). The binary search finds the last range
// that starts at or before subtest and checks that one alone, so subtests must be sorted and free
// of overlaps. With the ranges 3-3 and 10-20, subtest 15 lands on 10-20 and is covered, while 5
// lands on 3-3 and is not.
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
    // An entry with only a pattern names no subtests, so it is a candidate for all of them.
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
    // reach[i] is the largest last among ranges 0 to i. It tells candidates() when no earlier
    // range can still hold a subtest.
    long long reach = LLONG_MIN;
    for (const Indexed& range : index.ranges) index.reach.push_back(reach = std::max(reach, range.last));
  }
}

void Expectations::candidates(const TestIndex& index, long long subtest,
                              std::vector<std::size_t>& out) const {
  out.insert(out.end(), index.every.begin(), index.every.end());
  auto it = std::upper_bound(index.ranges.begin(), index.ranges.end(), subtest,
                             [](long long value, const Indexed& range) { return value < range.first; });
  // Ranges of different entries may overlap, so one hit does not end the search; reach does. With
  // 1-3, 10-20 and 12-13 and subtest 15, the walk back passes over 12-13, takes 10-20 and stops at
  // 1-3, where the reach of 3 is below 15.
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
  // Positions in entries follow the lines of the file, so after sorting the earliest matching line
  // wins, whether its test is * or a number.
  std::sort(found.begin(), found.end());
  for (const std::size_t i : found) {
    const Expectation& entry = entries[i];
    if (!entry.pattern ||
        std::regex_search(message.begin(), message.end(), *entry.pattern)) {
      return &entry;
    }
  }
  return nullptr;
}

std::optional<Expectations> parse_expectations(std::string_view text, const std::string& file,
                                               std::string& error) {
  Expectations expectations;
  expectations.file = file;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = std::min(text.size(), text.find('\n'));
    const std::string_view line = trimmed(text.substr(0, end));
    // The last line may lack a newline; min keeps end + 1 within the text.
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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = fmt::format("cannot read {}", path);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse_expectations(text.str(), path, error);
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
      // Padding to 16 columns lines up the notes of short entries: "fail 3 7" has 8 characters and
      // gets 8 blanks. A longer entry just pushes its note to the right.
      entry = fmt::format("{:<16} # {}", entry, printable_text(line.note, 200));
    }
    text += entry + "\n";
  }
  return text;
}

}  // namespace tevclient

/*
 * Turns a text of known failures and flakes into a searchable list, finds the earliest entry that
 * takes in a failure, and writes such texts. An entry line goes through parse_entry and then
 * number_pattern, while a running HoldingCost bounds the memory; the first mistake ends the parse.
 * index() then splits the entries: those without a pattern are looked up by test and subtest,
 * those with one by message. match() asks both halves and keeps the lowest position, so index()
 * must run again after entries or patterns change.
 */
#include "tools/decide/expectations.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fmt/format.h>
#include <re2/re2.h>
#include <unordered_map>

#include "tools/run/input_file.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

constexpr std::string_view blanks = " \t";

// A carriage return is stripped only at the end, so an entry from a file with CRLF line ends
// parses like any other.
std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Blanks are dropped on both sides of the word, so afterwards `text` is either empty or starts at
// the next word, which parse_entry relies on when it looks at text[0]. From "fail  1 2" it returns
// "fail" and leaves "1 2". The min() calls turn npos into the end of the text.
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
  // Moves `at` past the digits and returns whether there were any. A number too long for long long
  // makes from_chars report an error, which counts as over the limit too; without digits `over`
  // stays as it was.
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
    // Quoted text is literal, so a brace in it is no repeat. `at` stops on the E of \E and the
    // loop's own step moves past it; without a \E the quote runs to the end of the pattern.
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
          // Steps over the escaped character, so that \] does not end the class.
          ++at;
        } else if (pattern.substr(at, 2) == "[:") {
          // A named class such as [:alpha:] holds a ']' of its own, which would otherwise be taken
          // for the end of the outer class.
          const std::size_t end = pattern.find(":]", at + 2);
          if (end != std::string_view::npos) at = end + 1;
        }
      }
    } else if (c == '{') {
      std::size_t end = at + 1;
      bool over = false;
      // A brace without a number after it is literal text, and the scan goes on with the next
      // character.
      if (!count_at(end, over)) continue;
      // The second count may be missing, as in {n,}, so the result is ignored. In a{2,1001} the 2
      // passes, 1001 sets `over`, and "{2,1001}" is returned.
      if (end < pattern.size() && pattern[end] == ',') count_at(++end, over);
      if (end < pattern.size() && pattern[end] == '}' && over) return pattern.substr(at, end + 1 - at);
    }
  }
  return {};
}

// Used for the check, the set and the patterns compiled alone, so that a pattern means the same in
// all three. Errors are not logged because they go back to the caller as text, and groups need not
// capture because only whether a pattern matches is asked.
RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_never_capture(true);
  return options;
}

// Compiles the pattern of an entry to check it; on a mistake returns the reason. The
// instructions it compiles to are added to `instructions`.
std::string check_pattern(const std::string& pattern, long long& instructions) {
  const auto invalid = [&](std::string_view reason) {
    return fmt::format("the message pattern /{}/ is not a valid regular expression: {}",
                       printable_text(pattern, 60), reason);
  };
  // Has to come before compiling: RE2 would accept such a pattern with another meaning, and ok()
  // would not show it.
  if (const std::string_view repeat = repeat_over_limit(pattern); !repeat.empty()) {
    return invalid(fmt::format("the repeat count in {} is over the limit of {}",
                               printable_text(repeat, 40), max_pattern_repeat));
  }
  const RE2 compiled(pattern, pattern_options());
  if (!compiled.ok()) return invalid(compiled.error());
  if (compiled.ProgramSize() > max_pattern_size) {
    return fmt::format(
        "the message pattern /{}/ is too large: it compiles to {} RE2 instructions, at most {} "
        "are allowed (each costs time for every character of a message)",
        printable_text(pattern, 60), compiled.ProgramSize(), max_pattern_size);
  }
  instructions += compiled.ProgramSize();
  return {};
}

// What holding the entries costs, in bytes, estimated from above: the table of entries
// (made once for every line that may be one), their ranges and the lookup by subtest, the
// notes, each distinct pattern's texts, and the set that matches them all at once (an
// instruction of its program and its share of the automaton's states).
struct HoldingCost {
  long long entry_lines = 0;
  long long entries = 0;
  long long range_count = 0;
  long long note_bytes = 0;
  long long patterns = 0;
  long long pattern_bytes = 0;
  long long instructions = 0;

  // With 2 patterns of 20 bytes together and 30 instructions, the pattern part is 2 * 160 + 20 * 3
  // + 30 * 48 = 1820 bytes.
  long long bytes() const {
    return entry_lines * static_cast<long long>(sizeof(Expectation)) + entries * 48 +
           range_count * 48 + note_bytes + patterns * 160 + pattern_bytes * 3 + instructions * 48;
  }
};

// Lines that may be entries: neither empty nor a comment.
long long entry_lines(std::string_view text) {
  long long count = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.size(), text.find('\n'));
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(std::min(text.size(), end + 1));
    count += !line.empty() && !line.starts_with('#');
  }
  return count;
}


// Parses one entry; on a mistake returns the reason.
std::string parse_entry(std::string_view text, Expectation& entry, HoldingCost& cost) {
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
    // from_chars stops at the first character that does not fit, so "12x" is caught by comparing
    // `end`, and "-1", which it does parse, by the sign.
    if (error != std::errc() || end != test.data() + test.size() || number < 0) {
      return fmt::format("\"{}\" is not a test number (a number or *)", printable_text(test, 40));
    }
    entry.test = number;
  }
  // The star has to stand alone: "*5" is not taken here and ends as unexpected text below.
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
    // A pattern may contain blanks, so it is read character by character up to the first unescaped
    // slash instead of with take_word.
    std::size_t at = 1;
    std::string pattern;
    for (; at < text.size() && text[at] != '/'; ++at) {
      // Only \/ loses its backslash; any other escape is copied as a pair, so in \\/ the second
      // backslash does not escape the slash. /a\/b\d/ becomes a/b\d.
      if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '/') ++at;
      else if (text[at] == '\\' && at + 1 < text.size()) pattern += text[at++];
      pattern += text[at];
    }
    if (at >= text.size()) return "the message pattern has no closing /";
    entry.pattern_text = pattern;
    // Until then any number from 0 up only says that there is a pattern, for the test below and
    // for number_pattern.
    entry.pattern = 0;  // numbered among the distinct patterns once the entry is taken
    text = trimmed(text.substr(at + 1));
  }
  if (!entry.every_subtest && entry.subtests.empty() && entry.pattern < 0) {
    return "say which subtests: numbers and ranges (3,10-20), * for all, or a /message pattern/";
  }
  if (text.starts_with('#')) {
    entry.note = std::string(trimmed(text.substr(1)));
  } else if (!text.empty()) {
    return fmt::format("unexpected \"{}\" (a note starts with #)", printable_text(text, 40));
  }
  ++cost.entries;
  cost.range_count += static_cast<long long>(entry.subtests.size());
  cost.note_bytes += static_cast<long long>(entry.note.size());
  return {};
}

// Numbers the entry's pattern among the distinct ones, checking it the first time it appears.
std::string number_pattern(Expectation& entry, Expectations& expectations,
                           std::unordered_map<std::string, int>& numbers, HoldingCost& cost) {
  if (entry.pattern < 0) return {};
  const auto [found, is_new] =
      numbers.try_emplace(entry.pattern_text, static_cast<int>(expectations.patterns.size()));
  entry.pattern = found->second;
  if (!is_new) return {};
  if (std::string reason = check_pattern(entry.pattern_text, cost.instructions); !reason.empty()) {
    numbers.erase(found);
    return reason;
  }
  expectations.patterns.push_back(entry.pattern_text);
  ++cost.patterns;
  cost.pattern_bytes += static_cast<long long>(entry.pattern_text.size());
  return {};
}

}  // namespace

// Looks at test and subtest only. For an entry with a pattern the caller must know already that
// the message matches.
bool Expectation::covers(int test_number, long long subtest) const {
  if (test && *test != test_number) return false;
  if (every_subtest || (subtests.empty() && pattern >= 0)) return true;
  // The ranges are sorted and disjoint, so only the last one that starts at or before `subtest`
  // can hold it. With 3,10-20, subtest 15 finds 10-20 and is covered; subtest 5 finds 3, which
  // ends too early.
  const auto it = std::upper_bound(
      subtests.begin(), subtests.end(), subtest,
      [](long long value, const SubtestRange& range) { return value < range.first; });
  return it != subtests.begin() && std::prev(it)->last >= subtest;
}

// Rebuilds everything from `entries` and `patterns`. Entries are visited in file order, so the
// positions in `every` and in entries_of_pattern_ increase; first_candidate and match() depend on
// that.
bool Expectations::index(std::string* error) {
  tests_.clear();
  entries_of_pattern_.assign(patterns.size(), {});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Expectation& entry = entries[i];
    if (entry.pattern >= 0) {
      entries_of_pattern_[static_cast<std::size_t>(entry.pattern)].push_back(i);
      continue;
    }
    // Entries for every test share one index whose test is nullopt, since two empty optionals
    // compare equal.
    auto found = std::find_if(tests_.begin(), tests_.end(),
                              [&](const TestIndex& index) { return index.test == entry.test; });
    if (found == tests_.end()) {
      tests_.push_back(TestIndex{entry.test, {}, {}, {}});
      found = tests_.end() - 1;
    }
    if (entry.every_subtest) {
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
    // Ranges of different entries may overlap, so a running maximum is kept: 1-100, 5-6, 50-60
    // gives 100, 100, 100.
    long long reach = LLONG_MIN;
    for (const Indexed& range : index.ranges) index.reach.push_back(reach = std::max(reach, range.last));
  }
  set_.reset();
  alone_.assign(patterns.size(), nullptr);
  if (patterns.empty()) return true;
  // For 10 patterns the limit is 10 * 100 * 64 + 67108864 = 67172864 bytes.
  RE2::Options options = pattern_options();
  // The program of every pattern (at most max_pattern_size instructions each), and room for
  // the automaton's states.
  options.set_max_mem(static_cast<int64_t>(patterns.size()) * max_pattern_size * 64 + (64 << 20));
  auto set = std::make_shared<RE2::Set>(options, RE2::UNANCHORED);
  // The set numbers its patterns in the order they are added, so its results are positions in
  // `patterns`. All must be added before Compile(), and Compile() must come before the first
  // Match().
  for (const std::string& pattern : patterns) {
    std::string problem;
    if (set->Add(pattern, &problem) < 0) {
      if (error) *error = fmt::format("the message pattern /{}/ cannot be compiled: {}", printable_text(pattern, 60), problem);
      return false;
    }
  }
  if (!set->Compile()) {
    if (error) *error = fmt::format("the {} message patterns together cannot be compiled", patterns.size());
    return false;
  }
  // Stored only when complete; after a failure set_ stays null and no pattern matches.
  set_ = std::move(set);
  return true;
}

// Walks back from the last range that starts at or before `subtest`. A hit does not end the walk,
// because a range further back may belong to an earlier entry; a reach below `subtest` does, as
// nothing at or before that position gets so far. With 1-100, 5-6, 50-60, subtest 70 is found only
// at 1-100, while 120 stops at the first step.
std::size_t Expectations::first_candidate(const TestIndex& index, long long subtest) const {
  std::size_t first = index.every.empty() ? entries.size() : index.every.front();
  auto it = std::upper_bound(index.ranges.begin(), index.ranges.end(), subtest,
                             [](long long value, const Indexed& range) { return value < range.first; });
  for (std::size_t at = static_cast<std::size_t>(it - index.ranges.begin()); at-- > 0;) {
    if (index.reach[at] < subtest) break;
    if (index.ranges[at].last >= subtest) first = std::min(first, index.ranges[at].entry);
  }
  return first;
}

void Expectations::matching_patterns(std::string_view message, std::vector<int>& out) const {
  out.clear();
  if (!set_) return;
  const re2::StringPiece text(message.data(), message.size());
  if (patterns.size() == 1) {
    // One pattern alone needs no set, and has RE2's own way out when its automaton grows.
    if (!alone_[0]) alone_[0] = std::make_shared<const RE2>(patterns[0], pattern_options());
    if (RE2::PartialMatch(text, *alone_[0])) out.push_back(0);
    return;
  }
  RE2::Set::ErrorInfo info{};
  // False means either no match or a failure, which info.kind tells apart below. The set promises
  // no order, hence the sort.
  if (set_->Match(text, &out, &info)) {
    std::sort(out.begin(), out.end());
    return;
  }
  out.clear();
  if (info.kind == RE2::Set::kNoError) return;  // nothing matched
  // The set's automaton ran out of memory on this message: each pattern alone.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // Compiled on first use and kept for later messages. This writes to alone_ from a const
    // method, so calls to match() on one object must not run at the same time.
    if (!alone_[i]) alone_[i] = std::make_shared<const RE2>(patterns[i], pattern_options());
    if (RE2::PartialMatch(text, *alone_[i])) out.push_back(static_cast<int>(i));
  }
}

const Expectation* Expectations::match(int test, long long subtest, std::string_view message) const {
  // entries.size() stands for "none yet", so every later candidate can simply be compared with min
  // or <.
  std::size_t first = entries.size();
  for (const TestIndex& index : tests_) {
    // Both the index of this test and the one for every test can apply; the earlier entry wins.
    if (!index.test || *index.test == test) first = std::min(first, first_candidate(index, subtest));
  }
  if (set_) {
    std::vector<int> matched;
    matching_patterns(message, matched);
    for (const int pattern : matched) {
      for (const std::size_t i : entries_of_pattern_[static_cast<std::size_t>(pattern)]) {
        // Positions increase within the list, so no later one can beat `first` either.
        if (i >= first) break;
        if (entries[i].covers(test, subtest)) {
          first = i;
          break;
        }
      }
    }
  }
  // Points into `entries`, so it is valid only as long as that vector is left unchanged.
  return first < entries.size() ? &entries[first] : nullptr;
}

std::optional<Expectations> parse_expectations(std::string_view text, const std::string& file,
                                               std::string& error) {
  Expectations expectations;
  expectations.file = file;
  // An editor's byte-order mark is no part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t file_bytes = text.size();
  const long long limit = input_holding_limit(file_bytes);
  HoldingCost cost;
  const auto too_large = [&] {
    error = fmt::format("{} {} with its {} entries", file, input_too_large(file_bytes), cost.entry_lines);
    return std::nullopt;
  };
  // Counted and checked before the reserve below, so that an oversized file is refused before
  // memory for its entries is taken.
  cost.entry_lines = entry_lines(text);
  if (cost.bytes() > limit) return too_large();
  expectations.entries.reserve(static_cast<std::size_t>(cost.entry_lines));
  std::unordered_map<std::string, int> pattern_numbers;
  int line_number = 0;
  while (!text.empty()) {
    // Skipped lines count too, so the number in an error is the one an editor shows.
    ++line_number;
    const std::size_t end = std::min(text.size(), text.find('\n'));
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(std::min(text.size(), end + 1));
    if (line.empty() || line.starts_with('#')) continue;
    Expectation entry;
    entry.line = line_number;
    std::string reason = parse_entry(line, entry, cost);
    if (reason.empty()) reason = number_pattern(entry, expectations, pattern_numbers, cost);
    if (!reason.empty()) {
      error = fmt::format("{}:{}: {}", file, line_number, reason);
      return std::nullopt;
    }
    // Ranges, notes and patterns are known only once parsed, so the limit is tested again after
    // each entry.
    if (cost.bytes() > limit) return too_large();
    expectations.entries.push_back(std::move(entry));
  }
  std::string problem;
  if (!expectations.index(&problem)) {
    error = fmt::format("{}: {}", file, problem);
    return std::nullopt;
  }
  return expectations;
}

std::optional<Expectations> read_expectations(const std::string& path, std::string& error) {
  const auto text = read_input_file(path, error);
  if (!text) return std::nullopt;
  return parse_expectations(*text, path, error);
}

// Writes the syntax that parse_entry reads, one subtest per line. The entry is padded to 16
// characters so that notes line up: "fail 1 2194" has 11 and gets 5 more blanks before " # ". A
// longer entry is not cut; its note just moves right.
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

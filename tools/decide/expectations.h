// The expectations file: known failures and flakes of a GPU, by test and subtest or by the
// failure message, written by hand or by --write-expectations.
//
//   # comment lines start with '#'
//   fail  1 2194,3000-3100        # Subtract rounds like Add: https://bugs.example/12
//   flake 2 37                    # the network console drops now and then
//   fail  1 /op=Subtract \(1\)/   # every failure whose message matches
//   fail  * 5-9 /expected 0,/     # both: in every test, subtests 5 to 9 with that message
//   fail  2 *                     # every subtest of test 2
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/run/subtest_ranges.h"

#include <re2/set.h>

namespace tevclient {

// Message patterns are RE2's syntax, matched in time linear in the message (no backtracking,
// no recursion). A pattern compiles to at most this many RE2 instructions (a literal text of
// about 90 characters): matching costs up to that much work per character of the message.
inline constexpr int max_pattern_size = 100;
// RE2's own limit on a repeat count ({n}, {n,m}); a larger one is refused, not taken literally.
inline constexpr long long max_pattern_repeat = 1000;

enum class Expected { Fail, Flake };

struct Expectation {
  Expected outcome = Expected::Fail;
  std::optional<int> test;       // nullopt: every test
  std::vector<SubtestRange> subtests;  // merged; empty with every_subtest
  bool every_subtest = false;
  // The message pattern searched in the failure message: its number among the file's
  // distinct patterns (Expectations::patterns), or -1 for none.
  int pattern = -1;
  std::string pattern_text;
  std::string note;  // the comment after '#', e.g. a reason or a link
  int line = 0;      // in the file

  bool covers(int test_number, long long subtest) const;
  // Whether a passing check can be told apart from this entry's failures: only an entry
  // that names subtests without a message pattern expects those checks to fail.
  bool expects_subtests_to_fail() const { return outcome == Expected::Fail && pattern < 0; }
};

class Expectations {
 public:
  std::string file;
  std::vector<Expectation> entries;
  // The distinct message patterns of the entries, in the order they first appear.
  std::vector<std::string> patterns;

  // The first entry, in file order, that takes in this failure. All patterns are searched at
  // once, so the cost grows with the message, not with the number of patterns.
  const Expectation* match(int test, long long subtest, std::string_view message) const;

  // Builds the lookup for match(); called by parse_expectations. False with `error` when the
  // patterns together cannot be compiled.
  bool index(std::string* error = nullptr);

 private:
  // The patterns that `message` matches, by number, in increasing order.
  void matching_patterns(std::string_view message, std::vector<int>& out) const;

  struct Indexed {
    long long first;
    long long last;
    std::size_t entry;
  };
  struct TestIndex {
    std::optional<int> test;
    std::vector<Indexed> ranges;        // by first
    std::vector<long long> reach;       // the largest `last` up to each position
    std::vector<std::size_t> every;     // entries with every subtest
  };
  // The first entry without a pattern in `index` that covers `subtest`, or entries.size().
  std::size_t first_candidate(const TestIndex& index, long long subtest) const;
  std::vector<TestIndex> tests_;  // of the entries without a pattern
  std::vector<std::vector<std::size_t>> entries_of_pattern_;  // in file order
  std::shared_ptr<const re2::RE2::Set> set_;  // every pattern, unanchored
  // Each pattern alone, compiled when the set cannot match a message (its automaton grew
  // beyond its memory): slower, never wrong.
  mutable std::vector<std::shared_ptr<const re2::RE2>> alone_;
};

// Reads the text of an expectations file; `file` names it in errors ("known.txt:4: ...").
std::optional<Expectations> parse_expectations(std::string_view text, const std::string& file,
                                               std::string& error);
std::optional<Expectations> read_expectations(const std::string& path, std::string& error);

// One entry for writing: a failure seen (fail) or a flake.
struct ExpectationLine {
  Expected outcome = Expected::Fail;
  int test = 0;
  long long subtest = 0;
  std::string note;
};

// The text of an expectations file with `header` as comment lines and one line per entry.
std::string expectations_text(const std::vector<std::string>& header,
                              const std::vector<ExpectationLine>& lines);

}  // namespace tevclient

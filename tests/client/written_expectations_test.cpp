// --write-expectations compacts a run's failures into ranges, and the file it writes, read
// back, expects exactly those failures: every failed subtest is known with its kind, and no
// subtest that passed is listed as one that must fail.
#include <gtest/gtest.h>

#include <set>

#include "tools/decide/expectations.h"
#include "tools/report/written_expectations.h"

namespace tevclient {
namespace {

// Checks how a list of failed checks is compacted into entries, written as text and parsed again.
// A shared table of failure sets feeds two tests: one compares the written lines with the expected
// ones, the other parses the text and asks for a match for each subtest. Two further tests cover
// the length limit of a subtest list and the wording of the notes.
struct FailureSet {
  const char* what;
  std::vector<ExpectationLine> checks;
  std::vector<std::string> lines;  // the entries written, without their notes
};

// The message is the same "m" throughout, and the read-back test passes it to match as well.
ExpectationLine fail(int test, long long subtest) { return {Expected::Fail, test, subtest, "m"}; }
ExpectationLine flake(int test, long long subtest) { return {Expected::Flake, test, subtest, "m"}; }

// Both ends are included: run_of(1, 5, 9) gives five checks.
std::vector<ExpectationLine> run_of(int test, long long first, long long last) {
  std::vector<ExpectationLine> checks;
  for (long long s = first; s <= last; ++s) checks.push_back(fail(test, s));
  return checks;
}

// Takes the left side by value, so it can be extended and returned without touching the caller's
// list.
std::vector<ExpectationLine> operator+(std::vector<ExpectationLine> a,
                                       const std::vector<ExpectationLine>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Built once on the first call and shared by the tests that walk it. The sets cover sorting,
// repeats, a gap that must not be bridged (10 between 5-9 and 11-12), failures listed before
// flakes, and a subtest that is both, which is written as a flake only.
const std::vector<FailureSet>& failure_sets() {
  static const std::vector<FailureSet> sets = {
      {"none", {}, {}},
      {"one", {fail(1, 2194)}, {"fail 1 2194"}},
      {"a run", run_of(1, 1, 2046), {"fail 1 1-2046"}},
      {"a gap of one", run_of(1, 5, 9) + run_of(1, 11, 12), {"fail 1 5-9,11-12"}},
      {"unordered, repeated", {fail(1, 9), fail(1, 7), fail(1, 8), fail(1, 7)}, {"fail 1 7-9"}},
      {"both tests", run_of(2, 1, 3) + run_of(1, 60000, 60001), {"fail 1 60000-60001", "fail 2 1-3"}},
      {"flakes after failures", {flake(1, 4), fail(1, 2), fail(1, 3), flake(1, 5)},
       {"fail 1 2-3", "flake 1 4-5"}},
      {"a flake in the final attempt that failed earlier too", {fail(1, 4), flake(1, 4), fail(1, 5)},
       {"fail 1 5", "flake 1 4"}},
  };
  return sets;
}

std::vector<std::string> entry_lines(const std::vector<WrittenEntry>& entries) {
  std::vector<std::string> lines;
  // No header is passed, so every line of the text is an entry.
  const std::string text = written_expectations_text({}, entries);
  for (std::size_t at = 0; at < text.size();) {
    // Relies on each line ending in a line feed: without one, end would be npos and end + 1 would
    // wrap to 0, starting the loop over.
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // Cuts off the note, so "fail 1 4  # m" becomes "fail 1 4"; a line without a note is kept
    // whole.
    lines.push_back(line.substr(0, line.find("  #")));
    at = end + 1;
  }
  return lines;
}

TEST(WrittenExpectations, RunsOfSubtestsBecomeRanges) {
  for (const FailureSet& set : failure_sets())
    EXPECT_EQ(entry_lines(compact_expectations(set.checks)), set.lines) << set.what;
}

// Reads the written file back and classifies every subtest of both tests up to the largest
// one failed, passed ones included.
TEST(WrittenExpectations, TheFileReadBackExpectsExactlyTheRunsFailures) {
  for (const FailureSet& set : failure_sets()) {
    const std::string text = written_expectations_text({"header"}, compact_expectations(set.checks));
    std::string error;
    const auto expectations = parse_expectations(text, "written.txt", error);
    ASSERT_TRUE(expectations) << set.what << ": " << error << "\n" << text;
    std::set<std::pair<int, long long>> fails, flakes;
    for (const ExpectationLine& check : set.checks)
      (check.outcome == Expected::Flake ? flakes : fails).insert({check.test, check.subtest});
    // A flake outranks a failure of the same subtest: with 4 in both sets, only the flake is
    // expected, as in the written entries.
    for (const auto& known : flakes) fails.erase(known);
    // Both tests are walked even when a set has failures in one, so an entry that matched the
    // wrong test would show.
    for (int test : {1, 2}) {
      // One past 60001, the largest subtest in the sets, so a range running one too far is caught.
      for (long long subtest = 1; subtest <= 60002; ++subtest) {
        const Expectation* entry = expectations->match(test, subtest, "m");
        const bool failed = fails.count({test, subtest}) != 0;
        const bool flaked = flakes.count({test, subtest}) != 0;
        if (failed || flaked) {
          // Asserts because the entry is dereferenced next.
          ASSERT_NE(entry, nullptr) << set.what << ": test " << test << " subtest " << subtest;
          EXPECT_EQ(entry->outcome, flaked ? Expected::Flake : Expected::Fail)
              << set.what << ": test " << test << " subtest " << subtest;
        } else if (entry != nullptr) {
          // A passing check may fall under a flake entry, never under a fail entry.
          ASSERT_FALSE(entry->expects_subtests_to_fail())
              << set.what << ": passing test " << test << " subtest " << subtest;
        }
      }
    }
  }
}

TEST(WrittenExpectations, LongListsAreCutIntoLinesOfTheLimit) {
  std::vector<ExpectationLine> every_other;
  // Odd numbers only, 1 to 1999: no two are neighbours, so nothing can shrink into a range.
  for (long long s = 1; s <= 2000; s += 2) every_other.push_back(fail(1, s));
  const std::vector<WrittenEntry> entries = compact_expectations(every_other, 100);
  long long held = 0;
  for (const WrittenEntry& entry : entries) {
    // The limit of 100 applies to the list of subtests, not to the whole written line.
    EXPECT_LE(subtest_list_text(entry.subtests).size(), 100u);
    held += count_of(entry.subtests);
  }
  // All 1000 subtests are still there after the cutting.
  EXPECT_EQ(held, 1000);
  // "1,3,...": 2 to 5 characters a subtest; 100 characters hold at least 16 of them.
  EXPECT_LE(entries.size(), 1000u / 16 + 1);
  // With commas the numbers take about 4445 characters, roughly 45 entries of 100, well inside the
  // bounds of 30 and 63.
  EXPECT_GE(entries.size(), 1000u * 3 / 100);
}

TEST(WrittenExpectations, NotesAreShortAndCountTheSubtests) {
  const std::string long_message(500, 'x');
  // Neighbouring subtests with different messages still share one entry; its note quotes the first
  // message, shortened.
  const auto entries = compact_expectations({{Expected::Fail, 1, 3, long_message}, fail(1, 4)});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].note.starts_with("2 subtests; first: xxx")) << entries[0].note;
  EXPECT_LT(entries[0].note.size(), 100u);
  // An entry for a single subtest has no count: the note is the message itself.
  EXPECT_EQ(compact_expectations({{Expected::Fail, 1, 3, "Got 5, expected 6"}})[0].note,
            "Got 5, expected 6");
}

}  // namespace
}  // namespace tevclient

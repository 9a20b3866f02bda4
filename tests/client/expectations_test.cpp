#include "tools/decide/expectations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tools/decide/classification.h"
#include "tools/run/subtest_ranges.h"

namespace tevclient {
namespace {

// The name known.txt given here comes back in error texts and in the reasons that classify writes,
// so the tests below compare against it. A parse error is reported but does not stop the test: the
// caller gets an empty set, which is why callers check the entry count with ASSERT before
// indexing.
Expectations parsed(const std::string& text) {
  std::string error;
  auto expectations = parse_expectations(text, "known.txt", error);
  EXPECT_TRUE(expectations) << error;
  return expectations ? std::move(*expectations) : Expectations{};
}

TEST(SubtestRanges, ListsReadMergeAndSubtract) {
  const auto list = parse_subtest_list("20-25,3,4,5-7,12");
  ASSERT_TRUE(list);
  // 3, 4 and 5-7 touch, so they merge into 3-7, and the output is sorted although the input began
  // with 20-25.
  EXPECT_EQ(subtest_list_text(*list), "3-7,12,20-25");
  EXPECT_EQ(count_of(*list), 5 + 1 + 6);
  EXPECT_EQ(subtest_list_text(clipped(*list, 5, 21)), "5-7,12,20-21");
  // The removed ranges need not line up with the list: 6-12 takes the end of 3-7 and all of 12,
  // and 25-30 takes only 25 although it reaches past the list.
  EXPECT_EQ(subtest_list_text(without(*list, {{4, 4}, {6, 12}, {25, 30}})), "3,5,20-24");
  EXPECT_EQ(subtest_list_text(without(*list, {{1, 100}})), "");
  // A range up to the largest number is counted without overflow.
  EXPECT_EQ(count_of({{1, LLONG_MAX}}), LLONG_MAX);
  // Zero is refused as well as negative numbers, and the last text, at twenty digits, does not fit
  // in a long long.
  for (const char* bad : {"", "0", "-3", "5-3", "3,", "a", "1-", "99999999999999999999"}) {
    EXPECT_FALSE(parse_subtest_list(bad)) << bad;
  }
}

TEST(ExpectationsFile, ReadsEntriesWithSubtestsPatternsAndNotes) {
  const Expectations known = parsed(
      "# header comment\n"
      "\n"
      "fail  1 2194,3000-3100   # Subtract rounds like Add: https://bugs.example/12#c3\n"
      "  flake 2 37\n"
      "fail 1 /op=Subtract \\(1\\), bias=\\+0\\.5/ # every Subtract with +0.5\n"
      "fail * 5-9 /a\\/b/\n"
      "fail 2 *\r\n");
  // ASSERT rather than EXPECT, since the lines below index the entries and would read past the end
  // if one were lost.
  ASSERT_EQ(known.entries.size(), 5u);
  const Expectation& first = known.entries[0];
  EXPECT_EQ(first.outcome, Expected::Fail);
  EXPECT_EQ(first.test, 1);
  EXPECT_EQ(subtest_list_text(first.subtests), "2194,3000-3100");
  // Only the first # starts the note; the one inside the address belongs to its text.
  EXPECT_EQ(first.note, "Subtract rounds like Add: https://bugs.example/12#c3");
  EXPECT_EQ(first.line, 3);
  EXPECT_EQ(known.entries[1].outcome, Expected::Flake);
  EXPECT_EQ(known.entries[1].line, 4);
  // A pattern runs to its closing slash, not to the next space, so it can hold spaces and commas.
  EXPECT_EQ(known.entries[2].pattern_text, "op=Subtract \\(1\\), bias=\\+0\\.5");
  EXPECT_FALSE(known.entries[3].test);
  EXPECT_EQ(known.entries[3].pattern_text, "a/b");  // \/ stands for a slash
  // This last line ends in \r\n, and the carriage return must not be taken for a part of the star.
  EXPECT_TRUE(known.entries[4].every_subtest);
}

// A file saved by an editor that begins it with a byte-order mark reads as without one.
TEST(ExpectationsFile, AByteOrderMarkIsNoPartOfTheFirstLine) {
  // The literal is split in two because a hex escape takes every hex digit that follows: joined,
  // \xBF would swallow the f and a of fail.
  const Expectations known = parsed("\xEF\xBB\xBF" "fail 1 3,5\n");
  ASSERT_EQ(known.entries.size(), 1u);
  EXPECT_EQ(known.entries[0].test, 1);
  EXPECT_EQ(subtest_list_text(known.entries[0].subtests), "3,5");
}

// Whole messages are compared, so a change of wording in the parser has to be made here too. The
// second case starts with an empty line to show that the number is that of the faulty line, not of
// the first entry.
TEST(ExpectationsFile, MistakesNameTheLineAndWhatIsAllowed) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"fial 1 3\n", "known.txt:1: \"fial\" is not an outcome (fail or flake)"},
      {"\nfail\n", "known.txt:2: the test number is missing (a number or *)"},
      {"fail x 3\n", "known.txt:1: \"x\" is not a test number (a number or *)"},
      {"fail 1 3-1\n", "known.txt:1: \"3-1\" is not a list of subtests (such as 7 or 3,10-20)"},
      {"fail 1\n", "known.txt:1: say which subtests: numbers and ranges (3,10-20), * for all, or a "
                   "/message pattern/"},
      {"fail 1 /abc\n", "known.txt:1: the message pattern has no closing /"},
      {"fail 1 3 extra\n", "known.txt:1: unexpected \"extra\" (a note starts with #)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_expectations(c.text, "known.txt", error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

// Patterns that made a backtracking matcher overflow its stack or take seconds: each is
// matched (or not) correctly, in any length of message.
std::string repeated(std::string_view unit, std::size_t times, std::string_view tail = "") {
  std::string text;
  text.reserve(unit.size() * times + tail.size());
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text += tail;
}

// A depth of 2 gives ^((a)*)*$, where each added level multiplies the ways a backtracking matcher
// could split the same run of a.
std::string nested_groups(int depth) {
  return "^" + repeated("(", depth) + "a" + repeated(")*", depth) + "$";
}

constexpr std::size_t mebibyte = 1 << 20;

TEST(ExpectationsFile, PatternsMatchLongMessagesWithoutBacktracking) {
  const struct {
    std::string pattern;
    std::string message;
    bool matches;
  } cases[] = {
      {"^a*$", repeated("a", 64'000), true},
      {"^a*$", repeated("a", 64'000, "b"), false},
      {"^(a|b)*$", repeated("ab", 16'000), true},
      {"^(a|b)*$", repeated("ab", 16'000, "c"), false},
      {nested_groups(64), repeated("a", 4'000), true},
      {nested_groups(64), repeated("a", 4'000, "b"), false},
      {"(a+)+$", repeated("a", 26, "!"), false},
      {"(a+)+$", repeated("a", mebibyte, "!"), false},
      {"(a+)+$", repeated("!", 1, repeated("a", mebibyte)), true},
      {".*b", repeated("a", 16'000), false},
      {".*b", repeated("a", mebibyte), false},
      {".*b", repeated("a", mebibyte, "b"), true},
      {"^(a|b)*$", repeated("ab", mebibyte / 2), true},
      {nested_groups(64), repeated("a", mebibyte, "b"), false},
      // Repeat counts in braces that are not repeats: in a class, escaped, quoted.
      {"x[{]99999999999}", "x{99999999999}", true},
      {"x\\{99999999999}", "x{99999999999}", true},
      {"\\Qx{99999999999}\\E", "x{99999999999}", true},
      {"x{2,30}y", repeated("x", 30, "y"), true},
      {"^x{2,30}y", repeated("x", 31, "y"), false},
  };
  for (const auto& c : cases) {
    const std::string label = c.pattern.substr(0, 40) + " on " + std::to_string(c.message.size());
    std::string error;
    const auto known = parse_expectations("fail 1 /" + c.pattern + "/\n", "known.txt", error);
    ASSERT_TRUE(known) << label << ": " << error;
    const Expectation* found = known->match(1, 7, c.message);
    EXPECT_EQ(found != nullptr, c.matches) << label;
    // Among other patterns, all searched at once, the answer is the same.
    const auto among = parse_expectations("fail 1 /op=Add/\nfail 1 /" + c.pattern + "/\nfail 2 /zz/\n",
                                          "known.txt", error);
    ASSERT_TRUE(among) << label << ": " << error;
    const Expectation* found_among = among->match(1, 7, c.message);
    EXPECT_EQ(found_among ? found_among->line : 0, c.matches ? 2 : 0) << label;
  }
}

TEST(ExpectationsFile, PatternsOverTheLimitsAreRefusedWithTheirLine) {
  // The limits are separate. In (a{1000}){2} each count is allowed but together they make 2000
  // repeats, and {999} is under the count limit yet refused for the size of the compiled program.
  const struct {
    const char* pattern;
    const char* error;
  } cases[] = {
      // Taken as literal text by RE2 itself, so this one is caught before RE2 sees it.
      {"a{33333333333333333333333}",
       "the message pattern /a{33333333333333333333333}/ is not a valid regular expression: the "
       "repeat count in {33333333333333333333333} is over the limit of 1000"},
      {"a{2,99999999999}", "the repeat count in {2,99999999999} is over the limit of 1000"},
      {"a{1001}", "the repeat count in {1001} is over the limit of 1000"},
      // RE2's own limit on nested repeats.
      {"(a{1000}){2}", "is not a valid regular expression: invalid repetition size: {2}"},
      {"(", "is not a valid regular expression: missing ): ("},
      // Linear, but 1,000 steps for each character of the message.
      {"[ab]*a[ab]{999}c", "/[ab]*a[ab]{999}c/ is too large: it compiles to"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_expectations(std::string("fail 2 7\n\nfail 1 /") + c.pattern + "/\n",
                                    "known.txt", error))
        << c.pattern;
    EXPECT_TRUE(error.starts_with("known.txt:3: the message pattern /")) << error;
    // Searched for as a part, because some expected texts leave out the rest of the message, such
    // as the compiled size.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ExpectationsFile, TheFirstMatchingEntryInFileOrderDecides) {
  const Expectations known = parsed(
      "flake 1 10-20\n"
      "fail 1 15 # later, but the flake above comes first\n"
      "fail 1 /op=Subtract/ # by message\n"
      "fail * 100-200 /expected 0,/\n"
      "fail 2 *\n");
  // Gives 0 when no entry matches, which cannot be mistaken for an entry because lines count from
  // 1.
  const auto line_of = [&](int test, long long subtest, const char* message) {
    const Expectation* entry = known.match(test, subtest, message);
    return entry ? entry->line : 0;
  };
  EXPECT_EQ(line_of(1, 15, "Got 1, expected 2"), 1);
  EXPECT_EQ(line_of(1, 21, "Got 1, expected 2"), 0);
  // 21 lies outside 10-20, so only the entry without subtests can answer, by its pattern.
  EXPECT_EQ(line_of(1, 21, "Mismatch ... op=Subtract (1), clamp=false"), 3);
  EXPECT_EQ(line_of(3, 150, "Got 5, expected 0, ..."), 4);
  EXPECT_EQ(line_of(3, 150, "Got 5, expected 1"), 0);   // the pattern must match too
  EXPECT_EQ(line_of(3, 250, "Got 5, expected 0, ..."), 0);  // and the subtest
  EXPECT_EQ(line_of(2, 65, "anything"), 5);
}

// All patterns are searched at once; the answer is still the first entry in file order that
// takes the failure in, whatever the order of the patterns and however many entries share one.
TEST(ExpectationsFile, PatternsSearchedTogetherKeepTheFileOrder) {
  const Expectations known = parsed(
      "flake 1 5 /expected/\n"          // line 1
      "fail 2 * /Got 1/\n"              // 2
      "fail * 3-9 /expected/ # again\n" // 3: the pattern of line 1
      "fail 1 * /Got/\n"                // 4
      "flake * 7\n"                     // 5: no pattern
      "fail * * /./\n");                // 6
  EXPECT_EQ(known.patterns, (std::vector<std::string>{"expected", "Got 1", "Got", "."}));
  const struct {
    int test;
    long long subtest;
    const char* message;
    int line;  // 0: none
  } cases[] = {
      {1, 5, "Got 1, expected 2", 1},
      {1, 6, "Got 1, expected 2", 3},   // line 1 names subtest 5 only
      {2, 6, "Got 1, expected 2", 2},   // line 2 comes before line 3
      {2, 10, "Got 2, expected 3", 6},  // line 2's pattern does not match, line 3 not its subtest
      {1, 10, "Got 2", 4},
      {3, 7, "Got 2", 5},               // no pattern matches but /./, line 5 comes first
      {3, 7, "expected", 3},
      {3, 10, "", 0},                   // an empty message: /./ does not match
      {1, 10, "none of them", 6},
  };
  for (const auto& c : cases) {
    const Expectation* entry = known.match(c.test, c.subtest, c.message);
    EXPECT_EQ(entry ? entry->line : 0, c.line) << c.test << " " << c.subtest << " " << c.message;
  }
}

// A file that would take more than 3 times its size and 64 MiB to hold (besides its text) is
// refused with its size and the limit, before its entries are made.
TEST(ExpectationsFile, AFileTooLargeToHoldIsRefusedWithItsSizeAndTheLimit) {
  const std::string line = "fail * /a/\n";  // 11 bytes
  std::string text;
  for (int i = 0; i < 762600; ++i) text += line;  // 8,388,600 bytes: 8.0 MiB
  std::string error;
  EXPECT_FALSE(parse_expectations(text, "known.txt", error));
  // 3 * 8.0 + 64 = 88.0 MiB; each of the 762,600 entries takes more than 120 bytes.
  EXPECT_EQ(error, "known.txt is 8.0 MiB and would take more than 88.0 MiB to hold (at most 3 "
                   "times its size and 64.0 MiB besides its text) with its 762600 entries");
  // Comments cost nothing; 20,000 distinct patterns (a file of 560 KB) are well within.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += fmt::format("# a comment\nfail * /nothing here {:05}/\n", i);
  const auto known = parse_expectations(many, "known.txt", error);
  ASSERT_TRUE(known) << error;
  EXPECT_EQ(known->patterns.size(), 20000u);
  EXPECT_EQ(known->match(1, 1, "Got 1, expected 2"), nullptr);
  EXPECT_EQ(known->match(1, 1, "nothing here 19999 at all")->line, 40000);
}

TEST(ExpectationsFile, OverlappingRangesAreAllFound) {
  // A long range that starts early still covers a subtest after shorter ranges.
  const Expectations known = parsed("fail 1 1-1000\nflake 1 5\nflake 1 7\nflake 1 9\n");
  EXPECT_EQ(known.match(1, 500, "m")->line, 1);
  EXPECT_EQ(known.match(1, 9, "m")->line, 1);
  EXPECT_EQ(known.match(1, 1001, "m"), nullptr);
}

TEST(ExpectationsFile, WrittenTextReadsBack) {
  const std::string text = expectations_text(
      {"written for a test"},
      {{Expected::Fail, 1, 2194, "Mismatch on a=1 # not a comment\nnext"},
       {Expected::Flake, 2, 37, ""}});
  // The line break in the message is written as \x0a; left as it is, next would begin a line of
  // its own and be read as an entry. An empty message gets no # at all.
  EXPECT_EQ(text,
            "# written for a test\n\n"
            "fail 1 2194      # Mismatch on a=1 # not a comment\\x0anext\n"
            "flake 2 37\n");
  const Expectations known = parsed(text);
  ASSERT_EQ(known.entries.size(), 2u);
  // Reading does not turn \x0a back into a line break: the note keeps those four characters.
  EXPECT_EQ(known.entries[0].note, "Mismatch on a=1 # not a comment\\x0anext");
  EXPECT_EQ(known.entries[1].outcome, Expected::Flake);
}

// --- classification ---------------------------------------------------------------------

RunModel run_of(const std::vector<std::string>& lines) {
  RunModel model;
  for (const std::string& line : lines) model.add_line(line, 0);
  return model;
}

std::string fail_line(long long subtest, const std::string& message = "Got 1, expected 2") {
  return "Subtest " + std::to_string(subtest) + " failed in t.cpp on line 1: " + message;
}

// "subtest:outcome" for every failure of the final attempt.
std::string outcomes(const Classification& result) {
  std::string out;
  for (const ClassifiedFailure& entry : result.failures) {
    out += (out.empty() ? "" : " ") + std::to_string(entry.failure->subtest) + ":" +
           std::string(words_for(entry.outcome).json);
  }
  return out;
}

TEST(Classification, ExpectationsSortFailuresAndFindUnexpectedPasses) {
  // Test 1 had 100 subtests and failed 3, 50 and 60; test 2 had 10 and failed none.
  const RunModel run = run_of({"Hello world!", fail_line(3), fail_line(50, "op=Subtract"),
                               fail_line(60), "Test 1 failed (100 subtests, 3 failures)",
                               "Test 2 passed (10 subtests)", "Shutting down..."});
  const Expectations known = parsed(
      "fail 1 3,40-45   # 40-45 passed: unexpected passes\n"
      "flake 1 60\n"
      "fail 1 /Subtract/\n"
      "fail 2 9\n"
      "fail 1 150       # beyond the 100 subtests: not checked, not a pass\n");
  const Classification result = classify({&run}, &known, nullptr);
  EXPECT_EQ(outcomes(result), "3:expected fail 50:expected fail 60:flake");
  EXPECT_EQ(result.failures[0].reason, "known failure: 40-45 passed: unexpected passes (known.txt line 1)");
  EXPECT_EQ(result.failures[2].reason, "known flake (known.txt line 2)");
  // An entry with only a pattern names no subtests that could have passed, and 150 was never run,
  // which leaves 40-45 of test 1 and 9 of test 2.
  ASSERT_EQ(result.unexpected_passes.size(), 2u);
  EXPECT_EQ(result.unexpected_passes[0].test, 1);
  EXPECT_EQ(subtest_list_text(result.unexpected_passes[0].subtests), "40-45");
  EXPECT_EQ(result.unexpected_passes[0].count, 6);
  EXPECT_EQ(subtest_list_text(result.unexpected_passes[1].subtests), "9");
  EXPECT_EQ(result.total(Outcome::Fail), 0);
  EXPECT_EQ(result.total(Outcome::ExpectedFail), 2);
  EXPECT_EQ(result.total(Outcome::Flake), 1);
  EXPECT_EQ(result.total(Outcome::UnexpectedPass), 7);
  // Unexpected failures and unexpected passes are added, 0 + 7; expected failures and flakes do
  // not count.
  EXPECT_EQ(result.unexpected_total(), 7);
}

TEST(Classification, WithoutExpectationsEveryFailureCountsAndSummaryOnlyFailuresToo) {
  // The summary counts three failures, one line arrived: two can only be unexpected.
  const RunModel run = run_of({"Hello world!", fail_line(4), "Test 1 failed (10 subtests, 3 failures)",
                               "Shutting down..."});
  const Classification result = classify({&run}, nullptr, nullptr);
  EXPECT_EQ(outcomes(result), "4:fail");
  // One failure that arrived as a line plus the two known only from the summary.
  EXPECT_EQ(result.test(run.tests().at(0))->unexpected, 3);
  EXPECT_EQ(result.test(run.tests().at(0))->not_classified, 2);
}

TEST(Classification, AWholeTestExpectedToFailCountsItsPasses) {
  const RunModel run = run_of({"Hello world!", fail_line(2), fail_line(3),
                               "Test 1 failed (5 subtests, 2 failures)", "Shutting down..."});
  const Expectations known = parsed("fail 1 *\nflake 1 5\n");
  const Classification result = classify({&run}, &known, nullptr);
  // Of 5 subtests, 1, 4 and 5 passed. The flake entry takes 5 out, even though it comes after the
  // entry for the whole test, since a flake may pass.
  EXPECT_EQ(subtest_list_text(result.unexpected_passes.at(0).subtests), "1,4");
}

TEST(Classification, ARetryTurnsFailuresThatPassedElsewhereIntoFlakes) {
  // Attempt 1 is cut in the random phase after failing 5 and 9; progress proves 2047 + 256
  // checks done. Attempt 2 completes and fails 9 and 7.
  const RunModel first = run_of({"Hello world!", fail_line(5), fail_line(9), "progress: 0",
                                 "progress: 100"});
  const RunModel second = run_of({"Hello world!", fail_line(7), fail_line(9),
                                  "Test 1 failed (63489 subtests, 2 failures)", "Shutting down..."});
  // The last run in the list is the final attempt, and its failures are the ones in
  // result.failures; what failed only before goes to earlier_flakes.
  const Classification result = classify({&first, &second}, nullptr, nullptr);
  // 7 passed in attempt 1: a flake; 9 failed in both: a failure.
  EXPECT_EQ(outcomes(result), "7:flake 9:fail");
  EXPECT_EQ(result.failures[0].reason, "flake: passed in attempt 1");
  ASSERT_EQ(result.earlier_flakes.size(), 1u);
  EXPECT_EQ(result.earlier_flakes[0].failure->subtest, 5);
  EXPECT_EQ(result.earlier_flakes[0].attempt, 1);
  EXPECT_EQ(result.earlier_flakes[0].reason, "flake: failed in attempt 1, passed in attempt 2");
  // Flakes of all attempts are added up under the final one: 7 from attempt 2 and 5 from attempt
  // 1.
  EXPECT_EQ(result.test(second.tests().at(0))->flakes, 2);
  EXPECT_EQ(result.test(second.tests().at(0))->unexpected, 1);
}

TEST(Classification, AnAttemptThatDidNotGetThatFarSaysNothing) {
  // Attempt 1 ended after subtest 9's failure: subtest 12 was never checked there.
  const RunModel first = run_of({"Hello world!", fail_line(9)});
  const RunModel second = run_of({"Hello world!", fail_line(12),
                                  "Test 1 failed (20 subtests, 1 failures)", "Shutting down..."});
  const Classification result = classify({&first, &second}, nullptr, nullptr);
  // A flake needs proof of a pass in another attempt, and attempt 1 proves nothing about 12.
  EXPECT_EQ(outcomes(result), "12:fail");
  EXPECT_EQ(result.earlier_flakes.size(), 1u);  // 9 passed in attempt 2
}

TEST(Classification, TheBaselineKnowsItsFailures) {
  const RunModel run = run_of({"Hello world!", fail_line(3), fail_line(4),
                               "Test 1 failed (10 subtests, 2 failures)", "Shutting down..."});
  Baseline baseline;
  // The messages differ from those of the run, yet 3 is still recognised, so a changed message
  // does not make a known failure new.
  baseline.tests.push_back({1, {Failure{3, "t.cpp", 1, "old"}, Failure{8, "t.cpp", 1, "old"}}});
  const Classification result = classify({&run}, nullptr, &baseline, "known.json");
  EXPECT_EQ(outcomes(result), "3:expected fail 4:fail");
  EXPECT_EQ(result.failures[0].reason, "known failure: in the baseline known.json");
  // A baseline failure that passed (8) is fixed, not an unexpected pass.
  EXPECT_TRUE(result.unexpected_passes.empty());
}

}  // namespace
}  // namespace tevclient

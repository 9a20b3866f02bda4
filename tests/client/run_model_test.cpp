/*
 * Feeds the output lines of a test program to RunModel and checks what it builds from them: tests
 * with their failures, stray lines, the number of the test it has reached and whether the run is
 * complete. Two tables drive the parameterized tests. Each case gets a fresh model, its lines go
 * in one at a time and in order, and describe() flattens the kept tests into a string the table
 * can state. The other tests cover number ranges, the limits on what is kept and how far an
 * unfinished test got. The second table also hands the model to classify(), so that both must
 * agree on what failed.
 */
#include "tools/run/run_model.h"

#include "tools/decide/classification.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tevclient {
namespace {

// "number:verdict:subtests:[failed subtests]" for every test, space separated.
std::string describe(const RunModel& model) {
  std::string out;
  for (const TestRecord& test : model.tests()) {
    if (!out.empty()) out += ' ';
    out += std::to_string(test.number) + ":" + std::string(verdict_name(test.verdict())) + ":" +
           std::to_string(test.subtests) + ":[";
    for (std::size_t i = 0; i < test.failures.size(); ++i) {
      out += (i ? "," : "") + std::to_string(test.failures[i].subtest);
    }
    out += "]";
    // The mark shows that the summary and the failure lines disagree: a summary of 2 failures
    // after a single line for subtest 4 gives "1:failed:10:[4]!".
    if (!test.consistent()) out += "!";
  }
  return out;
}

struct ModelCase {
  const char* name;
  std::vector<std::string> lines;
  // The kept tests in the form describe() returns; empty when no line opened a test.
  std::string tests;
  // Needs the closing line after at least one test, with no test still open: a greeting and a
  // closing line alone are not a complete run.
  bool complete;
  // The open test's own number, or one more than the last test closed: 3 after the summary of test
  // 2, but 1 while test 1 still waits for its summary.
  int current_test;
};

// These two strings must stay above the tables that copy them: globals in one source file are
// initialized in the order they are defined, so a table placed earlier would copy strings not yet
// constructed.
const std::string greeting = "Hello world!";
const std::string closing = "Shutting down...";

// Failure lines carry no test number, so they are held by the open test until a summary closes it.
// In the second case subtests 3 and 2050 go to test 1, and 1 and 65, which arrive after its
// summary, go to test 2. The summary's number wins over counting: "Test 5 failed" as the first
// summary makes the test number 5, and the next expected is then 7 after test 6. Without a
// summary, the subtest count comes from the failure line, as in "1:incomplete:9:[9]".
const std::vector<ModelCase> model_cases = {
    {"AllPassed",
     {greeting, "progress: 0", "progress: ef00", "Test 1 passed (63489 subtests)",
      "Test 2 passed (65 subtests)", closing},
     "1:passed:63489:[] 2:passed:65:[]", true, 3},
    {"FailuresBelongToTheTestThatCloses",
     {greeting, "Subtest 3 failed in t.cpp on line 1: m", "progress: 0",
      "Subtest 2050 failed in t.cpp on line 2: m", "Test 1 failed (63489 subtests, 2 failures)",
      "Subtest 1 failed in k.cpp on line 3: m", "Subtest 65 failed in k.cpp on line 4: m",
      "Test 2 failed (65 subtests, 2 failures)", closing},
     "1:failed:63489:[3,2050] 2:failed:65:[1,65]", true, 3},
    {"CutDuringTheRandomPhase",
     {greeting, "Subtest 9 failed in t.cpp on line 1: m", "progress: 0", "progress: 100"},
     "1:incomplete:9:[9]", false, 1},
    {"CutBetweenTests", {greeting, "Test 1 passed (63489 subtests)"}, "1:passed:63489:[]", false, 2},
    {"NothingButTheGreeting", {greeting}, "", false, 1},
    {"ClosingWithoutTests", {greeting, closing}, "", false, 1},
    {"ClosingWhileATestIsOpen",
     {greeting, "Subtest 1 failed in t.cpp on line 1: m", closing}, "1:incomplete:1:[1]", false, 1},
    {"SummaryCountsMoreFailuresThanArrived",
     {greeting, "Subtest 4 failed in t.cpp on line 1: m", "Test 1 failed (10 subtests, 2 failures)",
      closing},
     "1:failed:10:[4]!", true, 2},
    {"PassedSummaryDespiteAFailureLine",
     {greeting, "Subtest 4 failed in t.cpp on line 1: m", "Test 1 passed (10 subtests)", closing},
     "1:failed:10:[4]!", true, 2},
    {"TheSummaryNumberIsTheProgramsWord",
     {greeting, "Subtest 2 failed in t.cpp on line 1: m", "Test 5 failed (3 subtests, 1 failures)",
      "Test 6 passed (1 subtests)", closing},
     "5:failed:3:[2] 6:passed:1:[]", true, 7},
    {"StrayLinesDoNotDisturb",
     {"garbage", greeting, "Test 1 passed (x subtests)", "Test 1 passed (2 subtests)", "\x01\x02",
      closing},
     "1:passed:2:[]", true, 2},
};

// The plain TESTs below share only the suite's word, not this fixture: TEST derives from
// testing::Test directly, and the table's cases run under the prefix "Table/".
class Aggregation : public testing::TestWithParam<ModelCase> {};

TEST_P(Aggregation, TestsFailuresAndCompleteness) {
  const ModelCase& c = GetParam();
  RunModel model;
  for (std::size_t i = 0; i < c.lines.size(); ++i) model.add_line(c.lines[i], static_cast<double>(i));
  EXPECT_EQ(describe(model), c.tests);
  EXPECT_EQ(model.complete(), c.complete);
  EXPECT_EQ(model.current_test_number(), c.current_test);
  // Stray lines count as received too: the case with garbage in it expects 6, though only three of
  // its lines have a meaning.
  EXPECT_EQ(model.lines_received(), c.lines.size());
}

// GoogleTest builds the test's name from this string, so a case name must be unique in its table
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Aggregation, testing::ValuesIn(model_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Aggregation, KeepsFailureDetailsProgressAndStrayLines) {
  RunModel model;
  model.add_line("Hello world!", 0);
  model.add_line("Subtest 2300 failed in gxtest/tev.cpp on line 120: Mismatch on a=1", 1);
  model.add_line("progress: 1f00", 2);
  // The singular "subtest" does not match the summary's form, so this becomes a stray line and
  // test 1 stays open, with its failure still counted below.
  model.add_line("Test 1 passed (1 subtest)", 3);
  // The length is given apart from the text, so a line of 7 bytes can be recorded with only 3 of
  // them as text.
  model.add_stray("cut", 7, true);
  // An ASSERT, since indexing an empty vector on the next line would be undefined behaviour.
  ASSERT_EQ(model.tests().size(), 1u);
  const Failure& failure = model.tests()[0].failures.at(0);
  EXPECT_EQ(failure.subtest, 2300);
  EXPECT_EQ(failure.file, "gxtest/tev.cpp");
  EXPECT_EQ(failure.line, 120);
  EXPECT_EQ(failure.message, "Mismatch on a=1");
  // Progress values are hexadecimal: "1f00" is 7936.
  EXPECT_EQ(model.last_progress(), 0x1f00u);
  EXPECT_EQ(model.progress_test(), 1);
  ASSERT_EQ(model.stray_lines().size(), 2u);
  EXPECT_EQ(model.stray_lines()[0].text, "Test 1 passed (1 subtest)");
  EXPECT_FALSE(model.stray_lines()[0].unterminated);
  EXPECT_EQ(model.stray_lines()[1].length, 7u);
  EXPECT_TRUE(model.stray_lines()[1].unterminated);
  EXPECT_EQ(model.failure_count(), 1u);
  EXPECT_TRUE(model.any_failed());
}

TEST(Aggregation, StrayLinesBeyondTheCapAreCountedNotKept) {
  RunModel model;
  const std::size_t extra = 5;
  for (std::size_t i = 0; i < RunModel::max_stray_lines + extra; ++i) model.add_line("junk", 0);
  EXPECT_EQ(model.stray_lines().size(), RunModel::max_stray_lines);
  EXPECT_EQ(model.stray_lines_dropped(), extra);
}

TEST(Aggregation, NumbersAtTheEndOfTheirRangeNeverOverflow) {
  RunModel model;
  model.add_line("Hello world!", 0);
  // Both numbers are the largest that fit, an int of 31 bits and a long long of 63, so adding one
  // to either would overflow.
  model.add_line("Test 2147483647 passed (9223372036854775807 subtests)", 0);
  // There is no test after 2147483647: lines that would open one are stray lines.
  EXPECT_TRUE(std::holds_alternative<OtherLine>(model.add_line("progress: 0", 0)));
  EXPECT_TRUE(std::holds_alternative<OtherLine>(
      model.add_line("Subtest 9223372036854775807 failed in t.cpp on line 2147483647: m", 0)));
  // The number stays at the maximum instead of wrapping to a negative one.
  EXPECT_EQ(model.current_test_number(), 2147483647);
  // A summary names its own number, so it can still open a test.
  model.add_line("Test 5 failed (9223372036854775807 subtests, 9223372036854775807 failures)", 0);
  ASSERT_EQ(model.tests().size(), 2u);
  EXPECT_EQ(model.tests()[1].number, 5);
  EXPECT_EQ(model.stray_lines().size(), 2u);
  // Numbers that do not fit their printf type are stray lines, not wrapped values.
  for (const char* line : {"Test 2147483648 passed (1 subtests)",
                           "Test 1 passed (9223372036854775808 subtests)",
                           "Subtest 9223372036854775808 failed in t.cpp on line 1: m",
                           "Subtest 1 failed in t.cpp on line 2147483648: m",
                           "progress: 100000000"}) {
    // Test 5 has closed by now, so a next test could open again and only the range makes these
    // lines stray. Each number is one past its maximum; "100000000" is hexadecimal for 2^32.
    EXPECT_TRUE(std::holds_alternative<OtherLine>(model.add_line(line, 0))) << line;
  }
  // Plain signed addition would be undefined behaviour here; the sum stops at whichever end it
  // would pass.
  EXPECT_EQ(saturating_add(LLONG_MAX, 65), LLONG_MAX);
  EXPECT_EQ(saturating_add(LLONG_MIN, -1), LLONG_MIN);
  EXPECT_EQ(saturating_add(2, 3), 5);
}

TEST(Aggregation, FailuresBeyondTheLimitAreCountedAndMarked) {
  KeepLimits limits;
  limits.failures = 3;
  RunModel model(limits);
  model.add_line("Hello world!", 0);
  for (int subtest = 1; subtest <= 5; ++subtest) {
    model.add_line("Subtest " + std::to_string(subtest) + " failed in t.cpp on line 1: m", 0);
  }
  model.add_line("Test 1 failed (10 subtests, 5 failures)", 0);
  const TestRecord& test = model.tests().at(0);
  EXPECT_EQ(test.failures.size(), 3u);
  // Five lines against a limit of 3 leave 3 kept and 2 dropped. failure_lines() adds them up to 5,
  // which is why the test still agrees with a summary of 5 failures.
  EXPECT_EQ(test.failures_dropped, 2);
  EXPECT_EQ(test.failure_lines(), 5);
  EXPECT_TRUE(test.consistent());
  EXPECT_TRUE(model.truncated());
  EXPECT_EQ(model.failure_count(), 5u);

  // The bytes of messages are limited as well.
  KeepLimits small;
  small.failure_bytes = 20;
  RunModel bytes(small);
  bytes.add_line("Subtest 1 failed in t.cpp on line 1: " + std::string(10, 'm'), 0);
  bytes.add_line("Subtest 2 failed in t.cpp on line 1: " + std::string(10, 'm'), 0);
  EXPECT_EQ(bytes.tests().at(0).failures.size(), 1u);
  EXPECT_EQ(bytes.tests().at(0).failures_dropped, 1);
  // Only a failure line that was dropped keeps a test with a passing summary from passing.
  bytes.add_line("Test 1 passed (2 subtests)", 0);
  EXPECT_EQ(bytes.tests().at(0).verdict(), Verdict::Failed);
}

// Tests beyond the limit (here 2) are counted, not kept, and not stray lines: whether they
// passed, their subtests, and their failures, which count as unexpected.
struct BeyondTheLimitCase {
  const char* name;
  std::vector<std::string> lines;  // after "Hello world!"
  std::string kept;                // describe() of the tests kept
  // The tests beyond the limit: "closed/failed/failures/subtests", then "+open N lines" for one
  // cut off.
  std::string unkept;
  // Counts failure lines that arrived, not what a summary claims: a summary of 3 failures after
  // one line gives 1 here and 3 in unexpected.
  long long failures_dropped;
  bool complete;
  int current_test;
  long long unexpected;  // as the classification counts them
};

const std::string failed_line = "Subtest 1 failed in t.cpp on line 1: m";
const std::string passed_1 = "Test 1 passed (1 subtests)";
const std::string passed_2 = "Test 2 passed (1 subtests)";

const BeyondTheLimitCase beyond_the_limit_cases[] = {
    {"APassingTest", {passed_1, passed_2, "Test 3 passed (4 subtests)", closing},
     "1:passed:1:[] 2:passed:1:[]", "1/0/0/4", 0, true, 4, 0},
    {"AFailingTestAndItsLine",
     {passed_1, passed_2, failed_line, "Test 3 failed (1 subtests, 1 failures)", closing},
     "1:passed:1:[] 2:passed:1:[]", "1/1/1/1", 1, true, 4, 1},
    // The summary's count is the larger: 3 failures, one of them with a line.
    {"ASummaryCountingMoreThanArrived",
     {passed_1, passed_2, failed_line, "Test 3 failed (5 subtests, 3 failures)",
      "Test 4 passed (2 subtests)", closing},
     "1:passed:1:[] 2:passed:1:[]", "2/1/3/7", 1, true, 5, 3},
    // Two failure lines and a summary that says it passed: it failed twice.
    {"LinesDespiteAPassingSummary",
     {passed_1, passed_2, failed_line, failed_line, "Test 3 passed (2 subtests)", closing},
     "1:passed:1:[] 2:passed:1:[]", "1/1/2/2", 2, true, 4, 2},
    {"CutOffBeyondTheLimit",
     {passed_1, passed_2, "progress: 100", failed_line, closing},
     "1:passed:1:[] 2:passed:1:[]", "0/0/0/0+open 1 lines", 1, false, 3, 1},
    // The last test kept keeps its failure line: the limit is on tests begun.
    {"TheLastTestKeptKeepsItsLines",
     {passed_1, failed_line, "Test 2 failed (1 subtests, 1 failures)", closing},
     "1:passed:1:[] 2:failed:1:[1]", "0/0/0/0", 0, true, 3, 1},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const BeyondTheLimitCase& c, std::ostream* os) { *os << c.name; }

class BeyondTheLimit : public testing::TestWithParam<BeyondTheLimitCase> {};

TEST_P(BeyondTheLimit, TestsAreCountedNotKept) {
  const BeyondTheLimitCase& c = GetParam();
  KeepLimits limits;
  limits.tests = 2;
  RunModel model(limits);
  model.add_line(greeting, 0);
  for (const std::string& line : c.lines) {
    // A line past the limit must still be recognized for what it is, or it would end up among the
    // stray lines.
    EXPECT_FALSE(std::holds_alternative<OtherLine>(model.add_line(line, 0))) << line;
  }
  EXPECT_EQ(describe(model), c.kept);
  const UnkeptTests& unkept = model.unkept_tests();
  std::string seen = std::to_string(unkept.closed) + "/" + std::to_string(unkept.failed) + "/" +
                     std::to_string(unkept.failures) + "/" + std::to_string(unkept.subtests);
  if (unkept.open) seen += "+open " + std::to_string(unkept.open_failure_lines) + " lines";
  EXPECT_EQ(seen, c.unkept);
  EXPECT_EQ(model.failures_dropped(), c.failures_dropped);
  // Counted among the run's failures.
  std::size_t kept_lines = 0;
  for (const TestRecord& test : model.tests()) kept_lines += test.failures.size();
  // No kept test in this table loses a failure line, so the dropped ones come from tests past the
  // limit alone.
  EXPECT_EQ(model.failure_count(), kept_lines + static_cast<std::size_t>(c.failures_dropped));
  EXPECT_EQ(model.truncated(), unkept.count() > 0);
  EXPECT_EQ(model.complete(), c.complete);
  EXPECT_EQ(model.current_test_number(), c.current_test);
  EXPECT_EQ(model.any_failed(), c.unexpected > 0);
  EXPECT_TRUE(model.stray_lines().empty());
  // Nothing is passed that could mark a failure as expected, so the total takes in kept and unkept
  // tests alike. For an unkept test the larger of summary count and lines received counts: 3
  // against 1 gives 3, and 0 against 2 gives 2.
  EXPECT_EQ(classify({&model}, nullptr, nullptr).unexpected_total(), c.unexpected);
}

INSTANTIATE_TEST_SUITE_P(Table, BeyondTheLimit, testing::ValuesIn(beyond_the_limit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An unfinished test got as far as the later of its last failed subtest and its progress: subtest
// 9 against 2047 + 256 = 2303 gives 2303, while subtest 5000 gives 5000. Once a summary arrives,
// its own count is the answer.
TEST(Aggregation, ATestCutShortKnowsHowFarItGot) {
  const struct {
    std::vector<std::string> lines;
    long long reached;
  } cases[] = {
      {{"Hello world!"}, 0},
      {{"Hello world!", "Subtest 9 failed in t.cpp on line 1: m"}, 9},
      // "progress: 100" comes before iteration 256: the 2047 sweep checks and 256 random ones
      // are done.
      {{"Hello world!", "Subtest 9 failed in t.cpp on line 1: m", "progress: 0", "progress: 100"},
       2047 + 256},
      {{"Hello world!", "progress: 100", "Subtest 5000 failed in t.cpp on line 1: m"}, 5000},
      {{"Hello world!", "progress: 100", "Test 1 passed (63489 subtests)"}, 63489},
  };
  for (const auto& c : cases) {
    RunModel model;
    for (const std::string& line : c.lines) model.add_line(line, 0);
    // A greeting opens no test, and back() on an empty vector is undefined, so that case is taken
    // as 0.
    const long long reached = model.tests().empty() ? 0 : model.tests().back().reached();
    EXPECT_EQ(reached, c.reached) << c.lines.back();
  }
}

}  // namespace
}  // namespace tevclient

#include "tools/decide/baseline.h"
#include "tools/decide/baseline_reader.h"
#include "tools/report/comparison_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

namespace tevclient {
namespace {

struct Key {
  int test;
  long long subtest;
};

// Only neighbouring keys of the same test share an entry, so callers list their keys grouped by
// test; a test number that came back later would start a second entry.
Baseline baseline_of(const std::vector<Key>& keys) {
  Baseline baseline;
  for (const Key& key : keys) {
    // The empty check has to come first, since back() on an empty vector is undefined.
    if (baseline.tests.empty() || baseline.tests.back().number != key.test) {
      baseline.tests.push_back(BaselineTest{key.test, {}});
    }
    baseline.tests.back().failures.push_back(Failure{key.subtest, "old.cpp", 1, "before"});
  }
  return baseline;
}

// Keeps the order of the list, so {1, 3} and {2, 7} give "1/3 2/7" and a comparison with the
// result checks order as well as content.
std::string keys(const std::vector<KeyedFailure>& list) {
  std::string out;
  for (const auto& entry : list) {
    out += (out.empty() ? "" : " ") + std::to_string(entry.test) + "/" +
           std::to_string(entry.failure.subtest);
  }
  return out;
}

// Test 1 has 100 subtests and fails 3 and 50; test 2 (20 subtests) fails 7; the stream then
// ends inside test 3, which failed subtest 2 so far.
RunModel run_with_failures() {
  // A failure line names no test; it belongs to the summary line that follows it. The order of
  // these lines therefore decides the grouping, and the last failure, with no summary after it,
  // counts for test 3.
  RunModel run;
  for (const char* line : {"Hello world!", "Subtest 3 failed in t.cpp on line 1: now",
                           "Subtest 50 failed in t.cpp on line 2: now",
                           "Test 1 failed (100 subtests, 2 failures)",
                           "Subtest 7 failed in k.cpp on line 3: now",
                           "Test 2 failed (20 subtests, 1 failures)",
                           "Subtest 2 failed in x.cpp on line 4: now"}) {
    run.add_line(line, 0);
  }
  return run;
}

TEST(Baseline, SortsFailuresIntoNewFixedStillAndNotReached) {
  const struct {
    const char* name;
    std::vector<Key> baseline;
    std::string new_failures, fixed, still, not_reached;
  } cases[] = {
      {"same failures", {{1, 3}, {1, 50}, {2, 7}, {3, 2}}, "", "", "1/3 1/50 2/7 3/2", ""},
      // A baseline without a test never checked it: its failures now were not reached there.
      {"empty baseline", {}, "", "", "", "1/3 1/50 2/7 3/2"},
      {"one more in the baseline", {{1, 3}, {1, 50}, {1, 99}, {2, 7}, {3, 2}}, "", "1/99",
       "1/3 1/50 2/7 3/2", ""},
      {"one the baseline lacks", {{1, 3}, {2, 7}, {3, 2}}, "1/50", "", "1/3 2/7 3/2", ""},
      // Subtest 101 of test 1 and anything of tests 3 and 4 was not checked to its end here;
      // the baseline never began test 2.
      {"beyond what ran", {{1, 3}, {1, 101}, {3, 5}, {4, 1}}, "1/50 3/2", "",
       "1/3", "2/7 1/101 3/5 4/1"},
      {"same subtest, other test", {{2, 3}}, "2/7", "2/3", "", "1/3 1/50 3/2"},
  };
  const RunModel run = run_with_failures();
  for (const auto& c : cases) {
    const BaselineComparison result = compare_with_baseline(baseline_of(c.baseline), run);
    EXPECT_EQ(keys(result.new_failures), c.new_failures) << c.name;
    EXPECT_EQ(keys(result.fixed), c.fixed) << c.name;
    EXPECT_EQ(keys(result.still_failing), c.still) << c.name;
    EXPECT_EQ(keys(result.not_reached), c.not_reached) << c.name;
  }
}

TEST(Baseline, StillFailingShowsTodaysMessageAndListsAreCut) {
  const RunModel run = run_with_failures();
  const BaselineComparison result = compare_with_baseline(baseline_of({{1, 3}, {1, 99}}), run);
  ASSERT_EQ(result.still_failing.size(), 1u);
  EXPECT_EQ(result.still_failing[0].failure.message, "now");
  std::ostringstream out;
  print_comparison(out, result, 0, {"the baseline", "this run"});
  EXPECT_EQ(out.str(),
            "Regressed: 1\n"
            "  Test 1: 1 subtest: 50\n"
            "Fixed: 1\n"
            "  Test 1: 1 subtest: 99\n"
            "Still failing: 1\n"
            "  Test 1: 1 subtest: 3\n"
            "Not reached in the baseline (failed in this run): 2\n"
            "  Test 2: 1 subtest: 7\n"
            "  Test 3: 1 subtest: 2\n");
}

// A results file with one test holding one failure; `test` and `failure` replace members.
std::string results_text(const std::string& test, const std::string& failure) {
  // `failure` fills the braces of the second failure and so has no leading comma, while `test`
  // follows the closed failures list and must begin with one. The first failure stays valid, which
  // is why errors name /failures/1.
  return R"({"format":"tevtest-client results","tests":[{"number":2,"failures":[{"subtest":7,)"
         R"("file":"t.cpp","line":9,"message":"m"},{)" +
         failure + "}]" + test + "}]}";
}

TEST(BaselineFile, NumbersAreIntegersInTheirRangesOrTheFileIsRefused) {
  // The values sit on and just past the limits. 4294967297 is 2^32 + 1 and would turn into 1 if
  // cut to 32 bits; 9223372036854775808 is one more than the largest long long. A whole number
  // written as 1.0 is refused too. A missing line is accepted but a null one is not, and a missing
  // subtest is refused.
  const struct {
    std::string test;     // more members of the test (a later one wins)
    std::string failure;  // the second failure's members
    std::string error;    // empty: read
  } cases[] = {
      {"", R"("subtest":9223372036854775807,"line":2147483647)", ""},
      {R"(,"number":2147483647)", R"("subtest":0)", ""},
      {R"(,"number":4294967297)", R"("subtest":1)",
       "/tests/0/number is 4294967297, not an integer from 0 to 2147483647"},
      {R"(,"number":1.9)", R"("subtest":1)", "/tests/0/number is 1.9, not an integer from 0 to 2147483647"},
      {R"(,"number":-1)", R"("subtest":1)", "/tests/0/number is -1, not an integer from 0 to 2147483647"},
      {R"(,"number":"1")", R"("subtest":1)", "/tests/0/number is \"1\", not an integer"},
      {"", R"("subtest":true)", "/tests/0/failures/1/subtest is true, not an integer from 0 to 9223372036854775807"},
      {"", R"("subtest":1e300)", "/tests/0/failures/1/subtest is 1e+300, not an integer"},
      {"", R"("subtest":9223372036854775808)", "/tests/0/failures/1/subtest is 9223372036854775808, not an integer"},
      {"", R"("subtest":1.0)", "/tests/0/failures/1/subtest is 1.0, not an integer"},
      {"", R"("subtest":3,"line":4294967297)", "/tests/0/failures/1/line is 4294967297, not an integer from 0 to 2147483647"},
      {"", R"("subtest":3,"line":null)", "/tests/0/failures/1/line is null, not an integer"},
      {"", R"("subtest":3,"file":7)", "/tests/0/failures/1/file is 7, not a string"},
      {"", R"("line":3)", "/tests/0/failures/1/subtest is missing"},
      {R"(,"failures":{})", "", "/tests/0/failures is an object, not a list"},
  };
  for (const auto& c : cases) {
    const std::string text = results_text(c.test, c.failure);
    // Makes sure the text is valid JSON, so that a refusal comes from the value under test and not
    // from a slip in the splicing.
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    std::string error;
    const auto baseline = baseline_from_text(text, error);
    EXPECT_EQ(baseline.has_value(), c.error.empty()) << text << ": " << error;
    // Only the start is compared, so a case may leave out the end of the message. An empty prefix
    // matches any text; for files that are read, the check above is the one that decides.
    EXPECT_TRUE(error.starts_with(c.error)) << text << ": " << error;
    if (baseline) {
      ASSERT_EQ(baseline->tests.size(), 1u);
      ASSERT_EQ(baseline->tests[0].failures.size(), 2u);
      EXPECT_EQ(baseline->tests[0].failures[0].line, 9);
    }
  }
  std::string error;
  // The loop checks only that the first case is read. Here its largest values must come back
  // exactly, with no narrowing on the way.
  const auto largest = baseline_from_text(results_text("", cases[0].failure), error);
  ASSERT_TRUE(largest) << error;
  EXPECT_EQ(largest->tests[0].number, 2);
  EXPECT_EQ(largest->tests[0].failures[1].subtest, LLONG_MAX);
  EXPECT_EQ(largest->tests[0].failures[1].line, INT_MAX);
}

// A results file of a format this client does not know is refused, not half understood.
TEST(BaselineFile, OnlyFormatsOneAndTwoAreRead) {
  const struct {
    const char* version;  // the member, or empty for none
    bool read;
  } cases[] = {{"", true}, {R"("format_version":1,)", true}, {R"("format_version":2,)", true},
               {R"("format_version":3,)", false}, {R"("format_version":0,)", false},
               {R"("format_version":"2",)", false}};
  for (const auto& c : cases) {
    std::string text = results_text("", R"("subtest":3)");
    // Position 1 is just after the opening brace, so each version member brings its own trailing
    // comma; the empty one leaves the text as it was.
    text.insert(1, c.version);
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    std::string error;
    EXPECT_EQ(baseline_from_text(text, error).has_value(), c.read) << text << ": " << error;
    if (!c.read) {
      // The start names the member and the end lists the formats that are read; the refused value
      // between them is left unchecked.
      EXPECT_TRUE(error.starts_with("/format_version is ")) << error;
      EXPECT_TRUE(error.ends_with("(this client reads results files of format 1 and 2)")) << error;
    }
  }
}

TEST(BaselineFile, NestingIsBoundedBeforeParsing) {
  // Builds `depth` lists inside one another: 100 is the deepest text still parsed, and is then
  // refused for not being an object, while 101 is refused for its depth.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string brackets_in_text = R"({"format":")" + std::string(500, '[') + R"("})";
  // The 500 brackets inside a string add no depth, so that text gets as far as the check of its
  // format name. In the last case the string is a single escaped backslash and ends at the next
  // quote; the bracket after the closed object is what makes the text invalid.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {nested(100), "the top level is a list, not an object"},
      {nested(101), "nests deeper than 100 levels"},
      {brackets_in_text, "not a tevtest-client results file"},  // brackets inside a string
      {R"({"format":"\\"}[)", "is not valid JSON"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(baseline_from_text(c.text, error)) << c.text.substr(0, 40);
    // The whole message is compared here, which tells apart the stage that refused each text. Only
    // 40 characters of the input are printed on failure, as some run to hundreds.
    EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
  }
}

// The failures of each test are read while the file is parsed and left out of the document,
// and members a baseline does not read are not built: the baseline, or the mistake named,
// is the one that reading the whole document gives.
TEST(BaselineFile, ReadWhileParsedAsFromTheWholeDocument) {
  const std::string format = R"("format":"tevtest-client results")";
  const std::string texts[] = {
      // Earlier attempts' failures, stray lines and flakes are not read; a bad failure there
      // is no mistake.
      "{\"attempts\":[{\"tests\":[{\"failures\":[{\"subtest\":1.5}]}]}]," + format +
          R"(,"stray_lines":[{"text":"x"}],"tests":[{"number":1,"failures":[{"subtest":5,"file":"a.cpp","line":3,"message":"m"},{"subtest":9}]},{"number":2,"failures":[]}]})",
      // A test's failures given twice: the later list counts, also when the earlier one had
      // a mistake.
      "{" + format + R"(,"tests":[{"number":1,"failures":[{"subtest":true}],"failures":[{"subtest":4}]}]})",
      "{" + format + R"(,"tests":[{"number":1,"failures":[{"subtest":4}],"failures":[{"line":2}]}]})",
      // A mistake in a failure is named where the test is read: after its number.
      "{" + format + R"(,"tests":[{"number":1.5,"failures":[{"subtest":"7"}]}]})",
      "{" + format + R"(,"tests":[{"number":1,"failures":[{"subtest":3},{"subtest":-1}]}]})",
      // A failures list in another place is not a test's.
      "{" + format + R"(,"tests":[{"number":1,"failures":[],"triage":{"failures":[{"subtest":1}]}}]})",
  };
  for (const std::string& text : texts) {
    std::string streamed_error, whole_error;
    const auto streamed = baseline_from_text(text, streamed_error);
    const auto whole = baseline_from_json(nlohmann::json::parse(text), whole_error);
    ASSERT_EQ(streamed.has_value(), whole.has_value()) << text << ": " << streamed_error;
    EXPECT_EQ(streamed_error, whole_error) << text;
    if (!whole) continue;
    ASSERT_EQ(streamed->tests.size(), whole->tests.size()) << text;
    for (std::size_t i = 0; i < whole->tests.size(); ++i) {
      const auto& a = streamed->tests[i].failures;
      const auto& b = whole->tests[i].failures;
      ASSERT_EQ(a.size(), b.size()) << text;
      for (std::size_t k = 0; k < b.size(); ++k) {
        EXPECT_EQ(a[k].subtest, b[k].subtest);
        EXPECT_EQ(a[k].file, b[k].file);
        EXPECT_EQ(a[k].line, b[k].line);
        EXPECT_EQ(a[k].message, b[k].message);
      }
    }
  }
  // The first text by hand: test 1 has subtests 5 and 9, test 2 none.
  std::string error;
  const auto first = baseline_from_text(texts[0], error);
  ASSERT_TRUE(first) << error;
  ASSERT_EQ(first->tests.size(), 2u);
  ASSERT_EQ(first->tests[0].failures.size(), 2u);
  EXPECT_EQ(first->tests[0].failures[1].subtest, 9);
  EXPECT_TRUE(first->tests[1].failures.empty());
}

// A list of more entries than a results file has (a file of "{}"s) is refused as soon as it
// grows beyond that, before it takes memory many times its size.
TEST(BaselineFile, AListBeyondWhatAResultsFileHoldsIsRefused) {
  std::string objects;
  for (int i = 0; i < 5001; ++i) objects += i ? ",{}" : "{}";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"[" + objects + "]",
       "holds a list of more than 5000 entries at the top level, more than a results file has"},
      {R"({"format":"tevtest-client results","tests":[)" + objects + "]}",
       "holds a list of more than 5000 entries at /tests, more than a results file has"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(baseline_from_text(c.text, error));
    EXPECT_EQ(error, c.error);
  }
  // 5,000 are parsed, and refused for what they are: more tests than a run keeps.
  std::string fewer;
  for (int i = 0; i < 5000; ++i) fewer += i ? ",{}" : "{}";
  std::string error;
  EXPECT_FALSE(baseline_from_text(R"({"format":"tevtest-client results","tests":[)" + fewer + "]}", error));
  EXPECT_EQ(error, "/tests holds 5000 tests, more than the 1000 a run keeps");
}

}  // namespace
}  // namespace tevclient

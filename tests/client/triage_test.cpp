/*
 * Checks the way from a failure message to a summary of many failures. read_message_fields takes
 * one message apart with the help of its subtest number, triage_failures counts the fields over
 * the failures of a test, and triage_text puts the result into words. FailureFields keeps the
 * fields of failures read beforehand and gives them back for a given failure. Triage works on
 * pointers to failures, so each test completes its list before it takes them.
 */
#include "tools/analysis/triage.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tools/run/message_fields.h"

namespace tevclient {
namespace {

// Joins the check's name and " field=value" for each setting, in the order settings() gives them,
// so that one string comparison covers names, values and order. A message without settings leaves
// the name alone, as in "other".
std::string settings_of(const MessageFields& fields) {
  std::string out(fields.check());
  for (const auto& [field, value] : fields.settings()) {
    ((out += ' ') += field) += '=';
    out += value;
  }
  return out;
}

// The difference is measured minus expected and carries its sign: 130 - 131 gives -1, 2 - (-3)
// gives +5. The number in brackets after a setting is dropped, so "2 (1)" becomes 2. For konst
// messages the selector comes from the subtest number, since the text does not name it: 41 - 33
// gives kasel 8. The Half message states no expected value, yet 128 is reported. A known beginning
// is not enough: "Got 1, expected 2 and more" counts as "other".
TEST(MessageFields, ReadTheProgramsMessages) {
  const struct {
    long long subtest;
    const char* message;
    const char* settings;
    // Both stay empty for a message of no known shape; they are still set in the overflow row,
    // where just the difference is missing.
    std::optional<long long> expected, measured;
  } cases[] = {
      {2194,
       "Mismatch on a=-92, b=-456, c=-17, d=0, shift=2 (1), bias=+0.5 (1), op=Subtract (1), "
       "clamp=false: expected 131, got 130",
       "random op=Subtract shift=2 bias=+0.5 clamp=false difference=-1", 131, 130},
      {40000,
       "Mismatch on a=5, b=6, c=7, d=0, shift=0.5 (3), bias=-0.5 (2), op=Add (0), clamp=true: "
       "expected -3, got 2",
       "random op=Add shift=0.5 bias=-0.5 clamp=true difference=+5", -3, 2},
      {1, "Got -1023, expected -1024", "sweep difference=+1", -1024, -1023},
      {63489, "Mismatch on run 1: expected 255, got 0", "compare run=1 difference=-255", 255, 0},
      // Konst checks 1-32 select a colour, 33-64 an alpha; check 6 is kcsel 5, V3_8.
      {6, "konst test failed; actual 95, expected 96", "konst selector=kcsel V3_8 difference=-1", 96, 95},
      {45, "konst test failed; actual 3, expected 0", "konst selector=kasel K0 difference=+3", 0, 3},
      {41, "konst test failed; actual 3, expected 0", "konst selector=kasel 8 difference=+3", 0, 3},
      {65, "TevColorArg::Half test failed; actual 127", "half selector=Half difference=-1", 128, 127},
      {3, "something else entirely", "other", std::nullopt, std::nullopt},
      {3, "Got 1, expected 2 and more", "other", std::nullopt, std::nullopt},
      {3, "Got 9223372036854775807, expected -9223372036854775807", "sweep",
       -9223372036854775807LL, 9223372036854775807LL},  // no difference: it would overflow
  };
  for (const auto& c : cases) {
    const MessageFields fields = read_message_fields(c.subtest, c.message);
    EXPECT_EQ(settings_of(fields), c.settings) << c.message;
    EXPECT_EQ(fields.expected(), c.expected) << c.message;
    EXPECT_EQ(fields.measured(), c.measured) << c.message;
  }
  // The four input values are not among the settings, as the first row above shows, so they need
  // checks of their own.
  const MessageFields inputs = read_message_fields(
      1, "Mismatch on a=-92, b=-456, c=-17, d=0, shift=2 (1), bias=+0.5 (1), op=Subtract (1), "
         "clamp=false: expected 131, got 130");
  EXPECT_EQ(inputs.a(), -92);
  EXPECT_EQ(inputs.b(), -456);
  EXPECT_EQ(inputs.c(), -17);
  EXPECT_EQ(inputs.d(), 0);
}

// The expected value is fixed at 10, so the reading is 10 + difference: -1 gives "got 9" and -10
// gives "got 0". The callers pass shift, bias and op with their bracketed number, as the program's
// messages have it.
std::string random_failure(const char* shift, const char* bias, const char* op, bool clamp,
                           int difference) {
  return "Mismatch on a=1, b=2, c=3, d=0, shift=" + std::string(shift) + ", bias=" + bias +
         ", op=" + op + ", clamp=" + (clamp ? "true" : "false") + ": expected 10, got " +
         std::to_string(10 + difference);
}

// Three failures are alike, the fourth differs in shift and bias, the fifth in shift, clamp and
// sign. Check and op agree throughout and so move to the front; the other fields are counted, the
// most frequent value first, such as bias +0.5 with 3 + 1 = 4.
TEST(Triage, SaysWhatAllFailuresShareAndHowTheRestSpreads) {
  std::vector<Failure> failures;
  const auto add = [&](const std::string& message) {
    // Numbers 3000 to 3004 lie past the 2047 sweep checks, among the random ones.
    failures.push_back(Failure{static_cast<long long>(failures.size() + 3000), "t.cpp", 1, message});
  };
  for (int i = 0; i < 3; ++i) add(random_failure("1 (0)", "+0.5 (1)", "Subtract (1)", false, -1));
  add(random_failure("2 (1)", "0 (0)", "Subtract (1)", false, -1));
  add(random_failure("4 (2)", "+0.5 (1)", "Subtract (1)", true, 1));
  std::vector<const Failure*> pointers;
  // Taken only after the last add: a push_back that reallocates would leave earlier pointers
  // dangling.
  for (const Failure& failure : failures) pointers.push_back(&failure);
  const TestTriage triage = triage_failures(1, pointers);
  EXPECT_EQ(triage_text(triage),
            "5 failures, all check=random, op=Subtract; by shift: 1 3, 2 1, 4 1; by bias: +0.5 4, "
            "0 1; by clamp: false 4, true 1; by difference: -1 4, +1 1");
  ASSERT_FALSE(triage.combinations.empty());
  EXPECT_EQ(triage.combinations[0].count, 3);
  // The difference is not part of a combination, although the text counts it; the check's name is,
  // as the first pair.
  EXPECT_EQ(triage.combinations[0].settings,
            (std::vector<std::pair<std::string, std::string>>{
                {"check", "random"}, {"op", "Subtract"}, {"shift", "1"}, {"bias", "+0.5"},
                {"clamp", "false"}}));
  // Only the first values of a field are named.
  EXPECT_EQ(triage_text(triage, 1),
            "5 failures, all check=random, op=Subtract; by shift: 1 3 and 2 more values; by bias: "
            "+0.5 4 and 1 more values; by clamp: false 4 and 1 more values; by difference: -1 4 "
            "and 1 more values");
}

// A GPU that writes nothing into the copy: every check, whatever it expected, reads the same.
TEST(Triage, SaysWhenEveryFailureReadOneValue) {
  const struct {
    std::vector<Failure> failures;
    // The value that all readings share, or empty. In the first row the random failure reads 10 -
    // 10 = 0, like its neighbours, although the three expected values differ.
    std::optional<long long> same;
  } cases[] = {
      {{{1, "t.cpp", 1, "Got 0, expected 4"},
        {3000, "t.cpp", 1, random_failure("1 (0)", "0 (0)", "Add (0)", false, -10)},
        {63489, "t.cpp", 1, "Mismatch on run 1: expected 255, got 0"}},
       0},
      {{{1, "t.cpp", 1, "Got 0, expected 4"}, {2, "t.cpp", 1, "Got 1, expected 5"}}, std::nullopt},
      // A message that measured nothing known breaks the run of equal readings.
      {{{1, "t.cpp", 1, "Got 0, expected 4"}, {2, "t.cpp", 1, "no known shape"}}, std::nullopt},
      {{{1, "t.cpp", 1, "Got -727, expected 4"}, {2, "t.cpp", 1, "Got -727, expected 5"}}, -727},
      // One failure alone says nothing of the kind.
      {{{1, "t.cpp", 1, "Got 0, expected 4"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<const Failure*> pointers;
    // Both loops go by reference, so the pointers lead into the table itself, which outlives the
    // triage.
    for (const Failure& failure : c.failures) pointers.push_back(&failure);
    const TestTriage triage = triage_failures(1, pointers);
    EXPECT_EQ(triage.same_reading, c.same) << c.failures.size();
    const std::string text = triage_text(triage);
    // Searched for anywhere in the text, so that a row without a common reading also proves the
    // phrase absent; the check below then requires it to come last.
    const bool said = text.find("; every one read ") != std::string::npos;
    EXPECT_EQ(said, c.same.has_value()) << text;
    if (c.same) {
      EXPECT_TRUE(text.ends_with("; every one read " + std::to_string(*c.same))) << text;
    }
  }
}

// Only the random message names op, shift, bias and clamp, so their counts add up to 1, not 3. All
// three have a difference: 5 - 4 and 11 - 10 give +1 twice, 0 - 255 gives -255. Checks with equal
// counts appear in alphabetical order here, although the failures came as sweep, random, compare.
TEST(Triage, MixedChecksCountOnlyTheFailuresThatNameAField) {
  const std::vector<Failure> failures = {
      {1, "t.cpp", 1, "Got 5, expected 4"},
      {3000, "t.cpp", 1, random_failure("1 (0)", "0 (0)", "Add (0)", false, 1)},
      {63489, "t.cpp", 1, "Mismatch on run 1: expected 255, got 0"}};
  std::vector<const Failure*> pointers;
  for (const Failure& failure : failures) pointers.push_back(&failure);
  EXPECT_EQ(triage_text(triage_failures(1, pointers)),
            "3 failures; by check: compare 1, random 1, sweep 1; by difference: +1 2, -255 1; by "
            "op: Add 1; by shift: 1 1; by bias: 0 1; by clamp: false 1; by run: 1 1");
}

}  // namespace
}  // namespace tevclient

namespace tevclient {
namespace {

TEST(FailureFields, GivesEachFailureTheFieldsOfItsOwnMessage) {
  RunModel model;
  // A failure belongs to the test whose summary follows it: the first two lines of failures go to
  // test 1, the konst one to test 2. All lines are added before any fields are read, so the
  // failures stay in place while they are looked up.
  for (const char* line :
       {"Hello world!", "Subtest 1 failed in t.cpp on line 1: Got -1023, expected -1024",
        "Subtest 2 failed in t.cpp on line 1: Got 7, expected 5", "Test 1 failed (2 subtests, 2 failures)",
        "Subtest 6 failed in k.cpp on line 2: konst test failed; actual 95, expected 96",
        "Test 2 failed (65 subtests, 1 failures)", "Shutting down..."}) {
    model.add_line(line, 0);
  }
  const Failure elsewhere{65, "k.cpp", 3, "TevColorArg::Half test failed; actual 127"};
  // Never handed to fields. Its message has the sweep shape, so the "other" expected below shows
  // that of() does not read a message on demand.
  const Failure unread{3, "t.cpp", 1, "Got 1, expected 2"};
  FailureFields fields;
  // Read in any order: each test's failures are found by where they are.
  fields.read_test(model.tests()[1]);
  fields.read_test(model.tests()[0]);
  fields.read_failure(elsewhere);
  const struct {
    // Points at the very objects that were read, not at copies, because the lookup goes by place
    // and not by content.
    const Failure* failure;
    const char* settings;  // as settings_of writes them
    std::optional<long long> expected;
  } cases[] = {
      {&model.tests()[0].failures[0], "sweep difference=+1", -1024},
      {&model.tests()[0].failures[1], "sweep difference=+2", 5},
      {&model.tests()[1].failures[0], "konst selector=kcsel V3_8 difference=-1", 96},
      {&elsewhere, "half selector=Half difference=-1", 128},
      {&unread, "other", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_of(fields.of(*c.failure)), c.settings) << c.failure->message;
    EXPECT_EQ(fields.of(*c.failure).expected(), c.expected) << c.failure->message;
  }
}

}  // namespace
}  // namespace tevclient

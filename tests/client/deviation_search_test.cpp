// The search's deviations of the lerp factor's widening, of wrapping, of the channel orders
// and of a stage's inputs, on hand-made failures worked by hand from the combiner rules; and for each, a
// near miss (one reading off by one from what the deviation gives) that it must not name.
#include "tools/analysis/diagnosis/diagnosis.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tevclient::diagnosis {
namespace {

using Lines = std::vector<std::string>;

std::string random_failure(const std::string& inputs, int expected, int measured) {
  return "Mismatch on " + inputs + ": expected " + std::to_string(expected) + ", got " +
         std::to_string(measured);
}

// Test 1 cut short (not closed): the checks that passed are not known.
TestRecord random_failures(const std::vector<std::string>& messages) {
  TestRecord test;
  test.number = 1;
  long long subtest = 3000;
  for (const std::string& message : messages) {
    test.failures.push_back({subtest++, "gxtest/tev.cpp", 120, message});
  }
  return test;
}

bool any_line_names(const TestDiagnosis& diagnosis, const std::string& words) {
  for (const std::string& line : diagnosis_lines(diagnosis)) {
    if (line.find(words) != std::string::npos) return true;
  }
  return false;
}

std::string first_line(const TestDiagnosis& diagnosis) {
  const Lines lines = diagnosis_lines(diagnosis);
  return lines.empty() ? "" : lines.front();
}

struct HandCase {
  const char* what;
  std::vector<std::string> failures;
  std::string named;                    // the words of the deviation
  std::vector<std::string> near_miss;   // one reading off by one: the deviation contradicts it
};

std::vector<HandCase> hand_cases() {
  const std::string plain = "b=0, c=0, d=0, shift=1 (0), bias=0 (0), ";
  return {
      // a 255, c 0: 255 * 256 + 128 >> 8 = 255; with c + 1, 255 * 255 + 128 >> 8 = 254.
      // b 255, c 127: 255 * 127 + 128 >> 8 = 127; with c + 1, 255 * 128 + 128 >> 8 = 128.
      {"widening",
       {random_failure("a=255, " + plain + "op=Add (0), clamp=false", 255, 254),
        random_failure("a=0, b=255, c=127, d=0, shift=1 (0), bias=0 (0), op=Add (0), clamp=false",
                       127, 128)},
       "the lerp factor is widened by c + 1, not c + (c >> 7)",
       {random_failure("a=255, " + plain + "op=Add (0), clamp=false", 255, 253),
        random_failure("a=0, b=255, c=127, d=0, shift=1 (0), bias=0 (0), op=Add (0), clamp=false",
                       127, 128)}},
      // a 255 scaled by 4: 1020, clamped 255, its low 8 bits 252; subtracted at scale 1:
      // -255, clamped 0, its low 8 bits 1.
      {"clamp wraps",
       {random_failure("a=255, b=0, c=0, d=0, shift=4 (2), bias=0 (0), op=Add (0), clamp=true",
                       255, 252),
        random_failure("a=255, " + plain + "op=Subtract (1), clamp=true", 0, 1)},
       "a clamped result keeps its low 8 bits (wraps), not limited to 0..255",
       {random_failure("a=255, b=0, c=0, d=0, shift=4 (2), bias=0 (0), op=Add (0), clamp=true",
                       255, 252),
        random_failure("a=255, " + plain + "op=Subtract (1), clamp=true", 0, 2)}},
      // a 100 scaled by 4 with bias +0.5: (100 * 1024 + 128 >> 8) + 4 * 128 = 912, within 10
      // bits 912 - 1024 = -112; a 150 subtracted at scale 4: -(150 * 1024 + 127 >> 8) = -600,
      // within 10 bits 424 (which a read as -106 gives too, but not the first).
      {"wrap width",
       {random_failure("a=100, b=0, c=0, d=0, shift=4 (2), bias=+0.5 (1), op=Add (0), "
                       "clamp=false",
                       912, -112),
        random_failure("a=150, b=0, c=0, d=0, shift=4 (2), bias=0 (0), op=Subtract (1), "
                       "clamp=false",
                       -600, 424)},
       "an unclamped result wraps within 10 bits (-512..511), not limited to -1024..1023",
       {random_failure("a=100, b=0, c=0, d=0, shift=4 (2), bias=+0.5 (1), op=Add (0), "
                       "clamp=false",
                       912, -111),
        random_failure("a=150, b=0, c=0, d=0, shift=4 (2), bias=0 (0), op=Subtract (1), "
                       "clamp=false",
                       -600, 424)}},
      // a and b swapped, in the capture's stages too: their first pass reads a Zero a and an
      // x b with c Zero, so the low six bits read 0, and a result x is read as 64 * (x >> 6).
      // b 200: the lerp is 200 (rule: a 0, so 0), read 192. b 255, c 64: the lerp is
      // 255 * 192 + 128 >> 8 = 191 (rule: 255 * 64 + 128 >> 8 = 64), read 128.
      {"inputs swapped",
       {random_failure("a=0, b=200, c=0, d=0, shift=1 (0), bias=0 (0), op=Add (0), clamp=false",
                       0, 192),
        random_failure("a=0, b=255, c=64, d=0, shift=1 (0), bias=0 (0), op=Add (0), clamp=false",
                       64, 128)},
       "a stage's inputs a and b are swapped (each reads what the other selects)",
       {random_failure("a=0, b=200, c=0, d=0, shift=1 (0), bias=0 (0), op=Add (0), clamp=false",
                       0, 193),
        random_failure("a=0, b=255, c=64, d=0, shift=1 (0), bias=0 (0), op=Add (0), clamp=false",
                       64, 128)}},
  };
}

TEST(DeviationSearch, EachDeviationIsNamedByItsWordsAndNotOnANearMiss) {
  for (const HandCase& one : hand_cases()) {
    SCOPED_TRACE(one.what);
    const TestDiagnosis found = diagnose_test(random_failures(one.failures));
    EXPECT_EQ(first_line(found), "consistent with \"" + one.named +
                                     "\": 2 of 2 failures (only 2 checks support it)");
    const TestDiagnosis missed = diagnose_test(random_failures(one.near_miss));
    EXPECT_FALSE(any_line_names(missed, one.named));
  }
}

TEST(DeviationSearch, TheRgba6FrameBufferStoringRedAsAlphaIsSeenByTheCompareCheck) {
  // The compare check reads the alpha of an RGBA6_Z24 frame buffer; holding the stage's red
  // there, it reads the colour combiner's a: register 3's red, 127 + run. No copy order gives
  // that without the sweep's red reading another channel (0), and the sweep passed.
  TestRecord test;
  test.number = 1;
  test.closed = true;
  test.subtests = 2049;
  test.failures = {{2048, "gxtest/tev.cpp", 200, "Mismatch on run 0: expected 0, got 127"},
                   {2049, "gxtest/tev.cpp", 200, "Mismatch on run 1: expected 255, got 128"}};
  const std::string named = "an RGBA6_Z24 frame buffer stores the channels as A, G, B, R";
  EXPECT_EQ(first_line(diagnose_test(test)),
            "consistent with \"" + named + "\": 2 of 2 failures (only 2 checks support it)");
  test.failures[1].message = "Mismatch on run 1: expected 255, got 129";
  EXPECT_FALSE(any_line_names(diagnose_test(test), named));
}

TEST(DeviationSearch, TheRedReadFromAnotherChannelIsAChannelOrder) {
  // The random phase's green and blue combine the registers' zeros with the same settings:
  // bias +0.5 gives 128 (red: 100 + 128 = 228); bias -0.5 at scale 2 gives -256 (red:
  // 100 - 256 = -156). Green and blue are alike, so the red may come from either, by the copy
  // (whose alpha may then come from any of the other three channels) or by the frame buffer:
  // 3 + 3 + 2 orders fit alike. So does a's selection swapped with b's or c's (Zero here):
  // the lerp is then 0, and the capture's first pass, whose a moves too, reads 0 for the low
  // six bits, which neither 128 nor -256 has. 10 in all.
  const std::vector<std::string> failures = {
      random_failure("a=100, b=0, c=0, d=0, shift=1 (0), bias=+0.5 (1), op=Add (0), clamp=false",
                     228, 128),
      random_failure("a=50, b=0, c=0, d=0, shift=2 (1), bias=-0.5 (2), op=Add (0), clamp=false",
                     -156, -256)};
  const TestDiagnosis diagnosis = diagnose_test(random_failures(failures));
  ASSERT_TRUE(diagnosis.explained);
  EXPECT_FALSE(diagnosis.partial);
  EXPECT_EQ(diagnosis.explained->alternatives, 10);
  EXPECT_TRUE(first_line(diagnosis).starts_with("consistent with \"the copy writes the channels as G, "))
      << first_line(diagnosis);
  TestRecord near = random_failures(failures);
  near.failures[0].message = random_failure(
      "a=100, b=0, c=0, d=0, shift=1 (0), bias=+0.5 (1), op=Add (0), clamp=false", 228, 129);
  EXPECT_FALSE(any_line_names(diagnose_test(near), "channels as"));
}

TEST(DeviationSearch, TheKonstColourReadThroughAnotherChannel) {
  // K0..K3 as colour selectors are the konst colours whole (red 10 + 50k, blue 30 + 50k): with
  // the blue in the red's place they read 30, 80, 130 and 180 (checks 13..16). Every other
  // selector gives one value in all three channels, and those checks passed.
  TestRecord test;
  test.number = 2;
  test.closed = true;
  test.subtests = 65;
  test.failures = {{13, "gxtest/tev.cpp", 258, "konst test failed; actual 30, expected 10"},
                   {14, "gxtest/tev.cpp", 258, "konst test failed; actual 80, expected 60"},
                   {15, "gxtest/tev.cpp", 258, "konst test failed; actual 130, expected 110"},
                   {16, "gxtest/tev.cpp", 258, "konst test failed; actual 180, expected 160"}};
  const TestDiagnosis diagnosis = diagnose_test(test);
  ASSERT_TRUE(diagnosis.explained);
  EXPECT_FALSE(diagnosis.partial);
  // The blue in the red's place by the copy (its alpha from R, G or A) or by the frame buffer.
  EXPECT_EQ(diagnosis.explained->alternatives, 4);
  EXPECT_TRUE(first_line(diagnosis).starts_with("explained by \"the copy writes the channels as B, "))
      << first_line(diagnosis);
  EXPECT_TRUE(first_line(diagnosis).ends_with("(or 1 more set that fit as well): 4 of 4 failures"))
      << first_line(diagnosis);
  test.failures[1].message = "konst test failed; actual 81, expected 60";
  EXPECT_FALSE(any_line_names(diagnose_test(test), "channels as"));
}

// What the capture joins from a result x when its first pass writes x itself (no x 4 stage)
// and its second halves x twice, not three times.
int captured_one_stage_fewer(int x) {
  const int high = ((x >> 2) & 0xFF) >> 3;
  return ((x & 0xFF) >> 2) + 64 * (high < 16 ? high : high - 32);
}

const std::string one_stage_fewer =
    "the GPU runs one TEV stage fewer than the GenMode word's count (its last stage is left out)";

TEST(DeviationSearch, OneStageFewerIsSeenByTheCapture) {
  TestRecord test;
  test.number = 1;
  test.closed = true;
  test.subtests = 2049;
  for (int v = -1024; v <= 1022; ++v) {
    const int read = captured_one_stage_fewer(v);
    if (read != v) {
      test.failures.push_back({v + 1025, "gxtest/tev.cpp", 82,
                               "Got " + std::to_string(read) + ", expected " + std::to_string(v)});
    }
  }
  // Run 0's 0 comes back as 0; run 1's 255 as 63 + 64 * 7.
  ASSERT_EQ(captured_one_stage_fewer(255), 511);
  test.failures.push_back({2049, "gxtest/tev.cpp", 200, "Mismatch on run 1: expected 255, got 511"});
  const long long failures = static_cast<long long>(test.failures.size());
  // (Nine of them read 511, said first; the rest differ.)
  const TestDiagnosis diagnosis = diagnose_test(test);
  EXPECT_TRUE(any_line_names(diagnosis, "explained by \"" + one_stage_fewer + "\": " +
                                            std::to_string(failures) + " of " +
                                            std::to_string(failures) + " failures"))
      << first_line(diagnosis);
  EXPECT_FALSE(diagnosis.partial);
  test.failures.back().message = "Mismatch on run 1: expected 255, got 510";
  EXPECT_FALSE(any_line_names(diagnose_test(test), "explained by \"" + one_stage_fewer));
}

TEST(DeviationSearch, OneStageFewerIsSeenByTheKonstTest) {
  // Without the second stage, which puts the alpha into the colour, the alpha selectors'
  // checks read the first stage's colour, V1 (255): all but V1's own (check 33) fail. The
  // Half check's one stage would become none, which the model does not know: it passed, and
  // that tells nothing either way.
  TestRecord test;
  test.number = 2;
  test.closed = true;
  test.subtests = 65;
  const int expected[] = {255, 223, 191, 159, 128, 96, 64, 32, 0, 0, 0, 0, 0, 0, 0, 0,
                          10, 60, 110, 160, 20, 70, 120, 170, 30, 80, 130, 180, 40, 90, 140, 190};
  for (int s = 1; s < 32; ++s) {
    test.failures.push_back({33 + s, "gxtest/tev.cpp", 258,
                             "konst test failed; actual 255, expected " + std::to_string(expected[s])});
  }
  EXPECT_EQ(diagnosis_lines(diagnose_test(test)),
            (Lines{"31 of 31 failures read 255 whatever they expected",
                   "explained by \"" + one_stage_fewer + "\": 31 of 31 failures"}));
  test.failures.pop_back();  // K3_A (check 64) passed: one stage fewer would change it
  EXPECT_FALSE(any_line_names(diagnose_test(test), "explained by \"" + one_stage_fewer));
}

}  // namespace
}  // namespace tevclient::diagnosis

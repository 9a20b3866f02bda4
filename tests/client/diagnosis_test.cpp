// Which mistakes explain hand-made sets of failures, worked by hand from the combiner rules
// and the konst table.
#include "tools/analysis/diagnosis/diagnosis.h"
#include "tools/analysis/diagnosis/mistakes.h"
#include "tools/analysis/replay_confirmation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tevclient::diagnosis {
namespace {

using Lines = std::vector<std::string>;

bool is_sentence(const std::string& line) {
  for (const MistakeInfo& info : known_mistakes()) {
    if (line.starts_with("\"" + std::string(info.name) + "\": ")) return true;
  }
  return false;
}

// The lines without the one sentence that follows each named mistake.
Lines verdict_lines(const TestDiagnosis& diagnosis) {
  Lines lines = diagnosis_lines(diagnosis);
  std::erase_if(lines, is_sentence);
  return lines;
}

TestRecord konst_test(const std::vector<std::pair<long long, int>>& measured_by_subtest) {
  // The konst table's expected red by subtest (1-based): the fractions of V1..V1_8.
  TestRecord test;
  test.number = 2;
  test.closed = true;
  test.subtests = 65;
  for (const auto& [subtest, measured] : measured_by_subtest) {
    const int fractions[] = {255, 223, 191, 159, 128, 96, 64, 32};
    const int expected = fractions[(subtest - 1) % 32];
    test.failures.push_back({subtest, "gxtest/tev.cpp", 258,
                             "konst test failed; actual " + std::to_string(measured) +
                                 ", expected " + std::to_string(expected)});
  }
  test.reported_failures = static_cast<long long>(test.failures.size());
  return test;
}

// Test 1 with its random phase cut short before the first iteration: the sweep's 2047 checks
// and the two compare runs.
TestRecord combiner_test_without_random_phase() {
  TestRecord test;
  test.number = 1;
  test.closed = true;
  test.subtests = 2049;
  return test;
}

TEST(Diagnosis, OneKonstFractionWrongIsThatMistakeNotTheWholeTable) {
  // V3_8 is checks 6 (colour) and 38 (alpha). Rounding every fraction down would give 95
  // there too, but it is left out: it would also turn V1_2, V1_4 and V1_8 of both into 127,
  // 63 and 31, and those checks passed.
  const TestDiagnosis diagnosis = diagnose_test(konst_test({{6, 95}, {38, 95}}));
  EXPECT_EQ(verdict_lines(diagnosis),
            (Lines{"consistent with \"konst 3/8 rounds down\": 2 of 2 failures (only 2 checks "
                   "support it)"}));
  EXPECT_TRUE(diagnosis.passing_known);
}

TEST(Diagnosis, AMistakeThatWouldChangePassedChecksIsNamedAsSuch) {
  // The colour selectors V1_2, V1_4 and V1_8 (checks 5, 7, 8) read 127, 63 and 31: rounding
  // every fraction down gives that, but it would also change V3_8 of both and the alpha
  // selectors' V1_2, V1_4 and V1_8, 5 checks that passed. Two deviations of the colour
  // fractions explain two of them; a third is beyond the search.
  EXPECT_EQ(verdict_lines(diagnose_test(konst_test({{5, 127}, {7, 63}, {8, 31}}))),
            (Lines{"\"the colour selector V1_2 gives 127, not 128\" + \"the colour selector V1_4 "
                   "gives 63, not 64\" reproduces 2 of 3 failures; 1 unexplained: the GPU gets "
                   "more wrong",
                   "\"konst fractions are 255*n/8 rounded down\" reproduces 3 failures, but it "
                   "would also change 5 passing checks"}));
}

TEST(Diagnosis, SwappedSelectorsAreFoundByTheSearch) {
  // K1_R (check 18, 60) read 20 and K0_G (check 21, 20) read 60.
  TestRecord test = konst_test({});
  test.failures = {
      {18, "gxtest/tev.cpp", 258, "konst test failed; actual 20, expected 60"},
      {21, "gxtest/tev.cpp", 258, "konst test failed; actual 60, expected 20"},
  };
  EXPECT_EQ(verdict_lines(diagnose_test(test)),
            (Lines{"consistent with \"the colour selectors K1_R and K0_G are swapped\": 2 of 2 "
                   "failures (only 2 checks support it)"}));
}

TEST(Diagnosis, EachNamedMistakeComesWithItsSentence) {
  const Lines lines = diagnosis_lines(diagnose_test(konst_test({{6, 95}, {38, 95}})));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "\"konst 3/8 rounds down\": the konst selector V3_8 gives 95 instead of 96");
  TestRecord test = combiner_test_without_random_phase();
  test.failures = {{2049, "gxtest/tev.cpp", 200, "Mismatch on run 1: expected 255, got 0"}};
  const Lines both = diagnosis_lines(diagnose_test(test));
  ASSERT_EQ(both.size(), 3u);
  EXPECT_TRUE(both[1].starts_with("\"compare reads the alpha inputs\": the alpha combiner's"))
      << both[1];
  EXPECT_EQ(both[2], "\"compare operands swapped\": a comparison takes b against a, so GT is "
                     "true when b is greater");
}

TEST(Diagnosis, AllFractionsRoundedDown) {
  const TestDiagnosis diagnosis = diagnose_test(konst_test(
      {{5, 127}, {6, 95}, {7, 63}, {8, 31}, {37, 127}, {38, 95}, {39, 63}, {40, 31}}));
  EXPECT_EQ(verdict_lines(diagnosis),
            (Lines{"explained by \"konst fractions are 255*n/8 rounded down\": 8 of 8 failures"}));
}

TEST(Diagnosis, AValueNoMistakeGivesIsFoundByTheSearch) {
  // 94 is what no mistake of the table makes of V3_8, but a fraction of the colour table can.
  EXPECT_EQ(verdict_lines(diagnose_test(konst_test({{6, 94}}))),
            (Lines{"consistent with \"the colour selector V3_8 gives 94, not 96\": 1 of 1 "
                   "failures (only 1 check supports it)"}));
  // 95 at the colour selector and 94 at the alpha one: the 3/8 mistake with the alpha
  // fraction 94, or the two fractions; the 3/8 mistake alone would give 95 at both.
  EXPECT_EQ(verdict_lines(diagnose_test(konst_test({{6, 95}, {38, 94}}))),
            (Lines{"consistent with \"konst 3/8 rounds down\" + \"the alpha selector V3_8 gives "
                   "94, not 96\" or \"the colour selector V3_8 gives 95, not 96\" + \"the alpha "
                   "selector V3_8 gives 94, not 96\": 2 of 2 failures (only 2 checks support it)"}));
}

std::string random_message(const char* inputs, int expected, int measured) {
  return std::string("Mismatch on ") + inputs + ": expected " + std::to_string(expected) +
         ", got " + std::to_string(measured);
}

TEST(Diagnosis, RandomFailuresOfATestCutShort) {
  TestRecord test;
  test.number = 1;  // not closed: the checks that passed are not known
  // Lerp 32640 = 127 * 256 + 128 (a 128, c 1): subtracting it rounds to -127 with 127,
  // to -128 with 128; with bias +0.5: 1 against 0. And a 0, b 128, c 1: lerp 128, 0
  // against -1.
  test.failures = {
      {3000, "gxtest/tev.cpp", 120,
       random_message("a=128, b=0, c=1, d=0, shift=1 (0), bias=+0.5 (1), op=Subtract (1), "
                      "clamp=false", 1, 0)},
      {3001, "gxtest/tev.cpp", 120,
       random_message("a=0, b=128, c=1, d=0, shift=1 (0), bias=0 (0), op=Subtract (1), "
                      "clamp=false", 0, -1)},
      // The program expects 127 where the client's model says 128.
      {3002, "gxtest/tev.cpp", 120,
       random_message("a=0, b=255, c=128, d=0, shift=1 (0), bias=0 (0), op=Add (0), "
                      "clamp=false", 127, 128)},
      {3003, "gxtest/tev.cpp", 120, "a message of no known shape"},
  };
  const TestDiagnosis diagnosis = diagnose_test(test);
  EXPECT_EQ(verdict_lines(diagnosis),
            (Lines{"consistent with \"Subtract rounds like Add\": 2 of 4 failures (only 2 checks "
                   "support it)",
                   "no known mistake explains 2 failures (1 carry no inputs)",
                   "the client's model expects another value than the program in 1 failure",
                   "the checks that passed are not known, so they were not taken into account"}));
}


TEST(Diagnosis, SweepOfRegistersReadWithoutTheirSign) {
  TestRecord test = combiner_test_without_random_phase();
  // -1024..-1 read as 1024..2047 and limited to 1023.
  for (int v = -1024; v < 0; ++v) {
    test.failures.push_back({v + 1025, "gxtest/tev.cpp", 82,
                             "Got 1023, expected " + std::to_string(v)});
  }
  EXPECT_EQ(verdict_lines(diagnose_test(test)),
            (Lines{"1024 of 1024 failures read 1023 whatever they expected",
                   "explained by \"11-bit registers not sign-extended\": 1024 of 1024 failures"}));
}

TEST(Diagnosis, ARegisterWidthIsFoundByTheSearch) {
  // A register sign-extended from its low 10 bits: -1024..-513 read 1024 more, 512..1022 1024
  // less; the rest of the sweep and the compare (127, 128) are right. Without random checks an
  // unclamped result that wraps within 10 bits gives the sweep the same values.
  TestRecord test = combiner_test_without_random_phase();
  for (int v = -1024; v <= 1022; ++v) {
    if (v >= -512 && v < 512) continue;
    const int read = v < 0 ? v + 1024 : v - 1024;
    test.failures.push_back({v + 1025, "gxtest/tev.cpp", 82,
                             "Got " + std::to_string(read) + ", expected " + std::to_string(v)});
  }
  EXPECT_EQ(verdict_lines(diagnose_test(test)),
            (Lines{"explained by \"a TEV register is sign-extended from its low 10 bits, not "
                   "11\" or \"an unclamped result wraps within 10 bits (-512..511), not limited "
                   "to -1024..1023\": 1023 of 1023 failures"}));
}

TEST(Diagnosis, MistakesThatExplainTheSameFailuresAreNamedTogether) {
  TestRecord test = combiner_test_without_random_phase();
  // Run 1 reads 0: the compare took two equal operands, or took them the other way round; with
  // no random check, nothing tells them apart. A stage that passes d on gives 0 there too, but
  // it would turn the sweep's values v into 64 times bits 3..7 of v's low byte (its capture's
  // stages pass d on too), and they passed.
  test.failures = {{2049, "gxtest/tev.cpp", 200, "Mismatch on run 1: expected 255, got 0"}};
  EXPECT_EQ(verdict_lines(diagnose_test(test)),
            (Lines{"consistent with \"compare reads the alpha inputs\" or \"compare operands "
                   "swapped\": 1 of 1 failures (only 1 check supports it)"}));
  // 252 would be 63 << 2, a 6-bit channel expanded without its top bits; but the capture
  // reads each byte shifted right by 2 or 3, so no check can show that, and no mistake gives
  // 252.
  test.failures = {{2049, "gxtest/tev.cpp", 200, "Mismatch on run 1: expected 255, got 252"}};
  EXPECT_EQ(verdict_lines(diagnose_test(test)), (Lines{"no known mistake explains 1 failure"}));
  test.failures = {{2048, "gxtest/tev.cpp", 200, "Mismatch on run 0: expected 0, got 255"}};
  EXPECT_EQ(verdict_lines(diagnose_test(test)),
            (Lines{"consistent with \"compare GT is greater-or-equal\": 1 of 1 failures (only 1 "
                   "check supports it)"}));
}

TEST(Diagnosis, ACopyThatWritesNothingIsSaidFirstAndNamesNoMistake) {
  // Every check reads 0, what the buffer is cleared to: the sweep's 2046 values but 0, and
  // the compare's run 1. Run 1 reading 0 is what "compare reads the alpha inputs" or
  // "stage passes d on" give too; that coincidence names neither. A copy whose red comes from
  // the green or the blue (0 in the sweep) and its alpha from the other (0 in the compare
  // check) reads 0 everywhere too: it is a copy that writes nothing the checks see.
  TestRecord test = combiner_test_without_random_phase();
  for (int v = -1024; v <= 1022; ++v) {
    if (v != 0) {
      test.failures.push_back(
          {v + 1025, "gxtest/tev.cpp", 82, "Got 0, expected " + std::to_string(v)});
    }
  }
  test.failures.push_back({2049, "gxtest/tev.cpp", 200, "Mismatch on run 1: expected 255, got 0"});
  const TestDiagnosis diagnosis = diagnose_test(test);
  EXPECT_EQ(verdict_lines(diagnosis),
            (Lines{"2047 of 2047 failures read 0 whatever they expected, as every check of the "
                   "test does (0 is what the program clears the buffer to): the copy may write "
                   "nothing, or nothing was drawn"}));
  EXPECT_FALSE(diagnosis.consistent_with_constant);
  EXPECT_EQ(diagnosis.set_aside, 2047);
  EXPECT_EQ(diagnosis.unexplained, 0);
  EXPECT_FALSE(diagnosis.explained);
}

TEST(Diagnosis, AMistakeThatGivesTheClearedValueIsOnlyConsistentWithIt) {
  // a 0, b 255, c 255 (widened to 256): 255; a 100, c 0: 100. Both read 0, as a stage
  // that passes d (0) on would give, and as a copy that writes nothing would.
  TestRecord test;
  test.number = 1;
  test.failures = {
      {3000, "gxtest/tev.cpp", 120,
       random_message("a=0, b=255, c=255, d=0, shift=1 (0), bias=0 (0), op=Add (0), "
                      "clamp=false", 255, 0)},
      {3001, "gxtest/tev.cpp", 120,
       random_message("a=100, b=0, c=0, d=0, shift=1 (0), bias=0 (0), op=Add (0), "
                      "clamp=false", 100, 0)},
  };
  EXPECT_EQ(verdict_lines(diagnose_test(test)),
            (Lines{"2 of 2 failures read 0 whatever they expected (0 is what the program clears "
                   "the buffer to): the copy may write nothing, or nothing was drawn",
                   "the 2 failures that read 0 are consistent with \"stage passes d on\" too, but "
                   "no check tells it from that reading",
                   "the checks that passed are not known, so they were not taken into account"}));
}

// Both rounding constants swapped: the two subtractions are "Subtract rounds like Add"
// (lerp 32640 with bias +0.5: 1 against 0; lerp 128: 0 against -1), and the addition of lerp
// 32640 rounded with 127 gives 127, not 128.
std::vector<Failure> rounding_swapped() {
  return {
      {3000, "gxtest/tev.cpp", 120,
       random_message("a=128, b=0, c=1, d=0, shift=1 (0), bias=+0.5 (1), op=Subtract (1), "
                      "clamp=false", 1, 0)},
      {3001, "gxtest/tev.cpp", 120,
       random_message("a=0, b=128, c=1, d=0, shift=1 (0), bias=0 (0), op=Subtract (1), "
                      "clamp=false", 0, -1)},
      {3002, "gxtest/tev.cpp", 120,
       random_message("a=128, b=0, c=1, d=0, shift=1 (0), bias=0 (0), op=Add (0), "
                      "clamp=false", 128, 127)},
  };
}

TEST(Diagnosis, BothRoundingConstantsSwappedAreFoundByTheSearch) {
  TestRecord test;
  test.number = 1;
  test.failures = rounding_swapped();
  const TestDiagnosis diagnosis = diagnose_test(test);
  ASSERT_TRUE(diagnosis.explained);
  EXPECT_FALSE(diagnosis.partial);
  // Three checks leave many roundings of the addition possible (126 too gives 127 here); the
  // one nearest the rule comes first.
  const Lines lines = verdict_lines(diagnosis);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("explained by \"Subtract rounds like Add\" + \"an addition "
                                   "rounds with 127, not 128\" or "))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" more sets that fit as well): 3 of 3 failures")) << lines[0];
  EXPECT_EQ(diagnosis.explained->mistakes.front(),
            static_cast<MistakeSet>(Mistake::SubtractRoundsLikeAdd));
  EXPECT_EQ(diagnosis.explained->deviations.front(),
            (Lines{"an addition rounds with 127, not 128"}));
  EXPECT_GT(diagnosis.explained->alternatives, 3);
}

TEST(Diagnosis, ASetThatReproducesOnlyAPartIsWrittenSo) {
  // The same, and a sweep check that read 5 for 6, which nothing tried gives.
  TestRecord test;
  test.number = 1;
  test.failures = rounding_swapped();
  test.failures.push_back({1031, "gxtest/tev.cpp", 82, "Got 5, expected 6"});
  const TestDiagnosis diagnosis = diagnose_test(test);
  EXPECT_TRUE(diagnosis.partial);
  EXPECT_EQ(diagnosis.unexplained, 1);
  const Lines lines = verdict_lines(diagnosis);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("\"Subtract rounds like Add\" + \"an addition rounds with 127, "
                                   "not 128\" or "))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" reproduces 3 of 4 failures; 1 unexplained: the GPU gets more "
                                 "wrong"))
      << lines[0];
  EXPECT_EQ(lines[1], "the checks that passed are not known, so they were not taken into account");
}

TEST(Diagnosis, MistakesOfDifferentKindsAreNamedTogether) {
  // The sweep's negative values read 1023 (the field read without its sign) and the
  // compare's run 0 takes equal operands as greater: neither alone, both together.
  TestRecord test = combiner_test_without_random_phase();
  for (int v = -1024; v < 0; ++v) {
    test.failures.push_back({v + 1025, "gxtest/tev.cpp", 82,
                             "Got 1023, expected " + std::to_string(v)});
  }
  test.failures.push_back({2048, "gxtest/tev.cpp", 200, "Mismatch on run 0: expected 0, got 255"});
  EXPECT_EQ(verdict_lines(diagnose_test(test)),
            (Lines{"1024 of 1025 failures read 1023 whatever they expected",
                   "explained by \"11-bit registers not sign-extended\" + \"compare GT is "
                   "greater-or-equal\": 1025 of 1025 failures"}));
}

TEST(Diagnosis, Divide2HalvingRoundingUpAgainstTheModelsHalving) {
  // Divide2 truncates the lerp: a 1 or 3 with c 0 is a lerp of 1 or 3. Halved as sum >> 1:
  // -1 gives -1, -3 gives -2, 1 gives 0; as (sum + 1) >> 1: 0, -1 and 1. The capture halves
  // too: 0 and 1 come back as they are ((1 + 1) >> 1 is 1 again), but -1 halved up is 0, so
  // its top bits read 0 and its low six bits (4 * 255 = 1020, low byte 252, >> 2) 63.
  TestRecord test;
  test.number = 1;
  test.failures = {
      {3000, "gxtest/tev.cpp", 120,
       random_message("a=1, b=0, c=0, d=0, shift=0.5 (3), bias=0 (0), op=Subtract (1), "
                      "clamp=false", -1, 0)},
      {3001, "gxtest/tev.cpp", 120,
       random_message("a=3, b=0, c=0, d=0, shift=0.5 (3), bias=0 (0), op=Subtract (1), "
                      "clamp=false", -2, 63)},
      {3002, "gxtest/tev.cpp", 120,
       random_message("a=1, b=0, c=0, d=0, shift=0.5 (3), bias=0 (0), op=Add (0), "
                      "clamp=false", 0, 1)},
  };
  EXPECT_EQ(verdict_lines(diagnose_test(test)),
            (Lines{"explained by \"Divide2 halves rounding up\": 3 of 3 failures",
                   "the checks that passed are not known, so they were not taken into account"}));
}

TEST(Diagnosis, RandomInputsThatAreNotTheConsolesSequence) {
  TestRecord test;
  test.number = 1;
  test.closed = true;
  test.subtests = 2049 + 1;  // one random iteration, subtest 2048
  // The console's first case is a=-252 with Scale2, Add, clamp; this message names another.
  test.failures = {{2048, "gxtest/tev.cpp", 120,
                    random_message("a=128, b=0, c=1, d=0, shift=1 (0), bias=+0.5 (1), "
                                   "op=Subtract (1), clamp=false", 1, 0)}};
  const TestDiagnosis diagnosis = diagnose_test(test);
  EXPECT_FALSE(diagnosis.passing_known);
  EXPECT_TRUE(diagnosis.explained);
}

}  // namespace
}  // namespace tevclient::diagnosis

// The words for what tevtest-replay printed, and which fault switches a diagnosis names.
namespace tevclient {
namespace {

const NamedSwitches konst = {{"konst_three_eighths_off_by_one"}, "\"konst 3/8 rounds down\""};

TEST(ReplayConfirmation, TheReplaysResultInWords) {
  const struct {
    const char* output;
    int status;
    bool confirmed;
    const char* line;
  } cases[] = {
      {"capture: c.tevcap (recorded from the reference GPU)\n"
       "replayed into: the reference GPU (lib/libtevtest_gpu_reference_faults.so)\n"
       "replayed 35065408 stream bytes, 127043 copies, 127043 interrupts, 127043 PE reads in "
       "0.36 s\n"
       "result: agrees everywhere\n",
       0, true,
       "confirmed: the reference GPU with \"konst 3/8 rounds down\" gives this GPU's output on "
       "every copy (127,043)"},
      {"replayed 1089632 stream bytes, 4165 copies, 4165 interrupts, 4165 PE reads in 0.02 s\n",
       0, true,
       "confirmed: the reference GPU with \"konst 3/8 rounds down\" gives this GPU's output on "
       "every copy (4,165)"},
      {"divergence: copy 4097 (test 1, before the test's end at 2050 subtests) differs in 10000 "
       "of its 40000 bytes at 0x00050000; the first at byte 1\n"
       "result: diverges (stopped at the limit): 1 copies, 0 interrupts missing\n",
       1, false,
       "not confirmed: first difference at copy 4097 (test 1, before the test's end at 2050 "
       "subtests)"},
      {"tevtest-replay: c.tevcap: damaged\n", 2, false, "no replay: tevtest-replay ended with status 2"},
      {"result: agrees as far as the capture goes; it was cut short (no end record)\n", 3, false,
       "no replay: tevtest-replay ended with status 3 (result: agrees as far as the capture "
       "goes; it was cut short (no end record))"},
  };
  for (const auto& c : cases) {
    const ReplayConfirmation result = read_replay_result(konst, c.output, c.status);
    EXPECT_EQ(result.confirmed, c.confirmed) << c.output;
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.faults, konst.faults);
  }
}

TEST(ReplayConfirmation, OnlyMistakesOfTheTableThatExplainEveryFailureAreReplayed) {
  diagnosis::TestDiagnosis named;
  named.test = 2;
  named.failures = 2;
  named.explained = diagnosis::Explanation{
      {static_cast<diagnosis::MistakeSet>(diagnosis::Mistake::KonstThreeEighthsRoundsDown)},
      {{}}, 1, 2, 0};
  std::string why;
  const auto switches = named_switches({named}, why);
  ASSERT_EQ(switches.size(), 1u) << why;
  EXPECT_EQ(switches[0].faults, std::vector<std::string>{"konst_three_eighths_off_by_one"});
  EXPECT_EQ(switches[0].names, "\"konst 3/8 rounds down\"");
  diagnosis::TestDiagnosis deviating = named;
  deviating.explained->deviations = {{"the colour selector V3_8 gives 94, not 96"}};
  EXPECT_TRUE(named_switches({deviating}, why).empty());
  EXPECT_EQ(why, "test 2's explanation holds a deviation or leaves failures to a constant "
                 "reading, which no fault switch makes");
  diagnosis::TestDiagnosis part = named;
  part.partial = true;
  EXPECT_TRUE(named_switches({part}, why).empty());
  EXPECT_EQ(why, "test 2's failures are not all explained by named mistakes");
  // Two tests, the first with two alternatives: a choice of each with the second's mistake.
  diagnosis::TestDiagnosis compare;
  compare.test = 1;
  compare.failures = 1;
  compare.explained = diagnosis::Explanation{
      {static_cast<diagnosis::MistakeSet>(diagnosis::Mistake::CompareReadsAlphaInputs),
       static_cast<diagnosis::MistakeSet>(diagnosis::Mistake::CompareOperandsSwapped)},
      {{}, {}}, 2, 1, 0};
  const auto choices = named_switches({compare, named}, why);
  ASSERT_EQ(choices.size(), 2u) << why;
  EXPECT_EQ(choices[0].faults, (std::vector<std::string>{"alpha_compare_reads_alpha_inputs",
                                                         "konst_three_eighths_off_by_one"}));
  EXPECT_EQ(choices[1].faults, (std::vector<std::string>{"compare_operands_swapped",
                                                         "konst_three_eighths_off_by_one"}));
  // Failures left to a constant reading: only when the mistake gives that reading too.
  diagnosis::TestDiagnosis aside = named;
  aside.set_aside = 3;
  EXPECT_TRUE(named_switches({aside}, why).empty());
  aside.consistent_with_constant = named.explained;
  EXPECT_EQ(named_switches({aside}, why).size(), 1u);
}

}  // namespace
}  // namespace tevclient

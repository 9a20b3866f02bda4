// The texels the two tests read back: after every copy the GPU has made, all texels but one
// are spoiled (tevtest_keeping_texels), so a run passes only when each test reads the texel
// kept for it: (5, 5) of the capture's 100-wide copy in both passes, (125, 25) of the konst
// test's 200-wide copy.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "program_recording.h"

namespace {

using program_test::ProgramRecording;
using program_test::RecordRun;

struct KeptCase
{
  const char* name;
  const char* kept;
  const char* test1_summary;
  const char* test2_summary;
};

void PrintTo(const KeptCase& c, std::ostream* out)
{
  *out << c.name;
}

class KeptTexel : public ::testing::TestWithParam<KeptCase>
{
};

TEST_P(KeptTexel, DecidesTheSummaries)
{
  const KeptCase& c = GetParam();
  const ProgramRecording run =
      RecordRun(TEVTEST_KEEPING_TEXELS, {std::string("TEVTEST_KEPT_TEXELS=") + c.kept});
  ASSERT_EQ(run.problem, "");
  EXPECT_NE(run.console_text.find(c.test1_summary), std::string::npos) << run.console_text;
  EXPECT_NE(run.console_text.find(c.test2_summary), std::string::npos) << run.console_text;
}

// A short run has 2047 + 1 + 2 checks in test 1 and 65 in test 2. When the texel a test reads
// is spoiled, every one of its checks reads a value with bit 7 flipped and fails.
INSTANTIATE_TEST_SUITE_P(
    Texels, KeptTexel,
    ::testing::Values(KeptCase{"the_named_texels", "100:5,5 200:125,25",
                               "Test 1 passed (2050 subtests)\n", "Test 2 passed (65 subtests)\n"},
                      KeptCase{"capture_neighbour_kept", "100:6,5 200:125,25",
                               "Test 1 failed (2050 subtests, 2050 failures)\n",
                               "Test 2 passed (65 subtests)\n"},
                      KeptCase{"konst_neighbour_kept", "100:5,5 200:125,26",
                               "Test 1 passed (2050 subtests)\n",
                               "Test 2 failed (65 subtests, 65 failures)\n"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

}  // namespace

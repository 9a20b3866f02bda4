// Failure messages whose arguments are register fields print through the fields' own
// formatters, exactly as the combiner test reports its mismatches.
#include <string>

#include <gtest/gtest.h>

#include "common/benchrig.h"
#include "console_capture.h"
#include "gxtest/BPMemory.h"

namespace {

using RegisterMessage = ConsoleCapture;

// The first line of a test that made one failing check.
std::string FailureLine(const std::string& text)
{
  return text.substr(0, text.find('\n') + 1);
}

TEST_F(RegisterMessage, CombinerSettingsPrintAsNamesAndNumbers)
{
  TevStageCombiner::ColorCombiner cc;
  cc.hex = 0xC000246F;
  cc.scale = TevScale::Divide2;
  cc.bias = TevBias::SubHalf;
  cc.op = TevOp::Sub;
  cc.clamp = true;
  const int a = -5, b = 1023, c = -1024, d = 0, expected = 12, result = -3;

  privStartTest("gxtest/tev.cpp", 10);
  privDoTest<10>(result == expected, "gxtest/tev.cpp", 42,
                 "Mismatch on a={}, b={}, c={}, d={}, shift={}, bias={}, op={}, clamp={}: "
                 "expected {}, got {}",
                 a, b, c, d, cc.scale, cc.bias, cc.op, cc.clamp, expected, result);
  privEndTest();

  EXPECT_EQ(FailureLine(Received()),
            "Subtest 1 failed in gxtest/tev.cpp on line 42: Mismatch on a=-5, b=1023, c=-1024, "
            "d=0, shift=0.5 (3), bias=-0.5 (2), op=Subtract (1), clamp=true: expected 12, "
            "got -3\n");
}

// A colour component field prints as a signed number, not as its raw 11 bits.
TEST_F(RegisterMessage, SignedComponentPrintsSigned)
{
  TevReg::RA ra;
  ra.hex = 0xE2000000;
  ra.red = -1024;
  const int result = 0;

  privStartTest("gxtest/tev.cpp", 10);
  privDoTest<2>(result == ra.red, "gxtest/tev.cpp", 50, "Got {}, expected {}", result, ra.red);
  privEndTest();

  EXPECT_EQ(FailureLine(Received()),
            "Subtest 1 failed in gxtest/tev.cpp on line 50: Got 0, expected -1024\n");
}

}  // namespace

// Ending the process while the GPU and interrupt threads still run: no crash, no hang, and
// the exit status is the program's. Each case runs in a fresh child process.
#include <gccore.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gxtest/cgx.h"
#include "platform_support.h"

namespace {

class ProcessExit : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, platform_test::kDeathTestStyle); }
};

TEST_F(ProcessExit, AfterAWaitKeepsTheExitStatus) {
  EXPECT_EXIT(
      {
        CGX_Init();
        CGX_WaitForGpuToFinish();
        std::exit(7);
      },
      testing::ExitedWithCode(7), "");
}

TEST_F(ProcessExit, WhileTheGpuIsStillDecodingKeepsTheExitStatus) {
  EXPECT_EXIT(
      {
        CGX_Init();
        // 8 MiB of vertices: the GPU is still busy with them when the process ends.
        CGX_LoadCpReg(0x50, 1u << 9);
        CGX_LoadCpReg(0x70, 1u | (4u << 1));
        wgPipe->U8 = 0x80;
        wgPipe->U16 = 65535;
        for (int i = 0; i < 65535 * 3; ++i) wgPipe->F32 = 0.0f;
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
}

TEST_F(ProcessExit, WhileInterruptsArriveKeepsTheExitStatus) {
  EXPECT_EXIT(
      {
        CGX_Init();
        for (int i = 0; i < 20000; ++i) CGX_LoadBpReg(0x45000002);
        CGX_ForcePipelineFlush();
        std::exit(5);
      },
      testing::ExitedWithCode(5), "");
}

TEST_F(ProcessExit, WithInterruptsDisabledKeepsTheExitStatus) {
  EXPECT_EXIT(
      {
        CGX_Init();
        IRQ_Disable();
        CGX_LoadBpReg(0x45000002);
        CGX_ForcePipelineFlush();
        std::exit(9);
      },
      testing::ExitedWithCode(9), "");
}

}  // namespace

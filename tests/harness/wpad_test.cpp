// The controller stand-in: nothing pressed unless a test presses Home.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <host/wpad_hook.h>
#include <wiiuse/wpad.h>

namespace {

class Wpad : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The variable could arm a press during WPAD_Init, so it has to go before that call.
    unsetenv("TEVTEST_PRESS_HOME_AFTER_SCANS");
    WPAD_Init();
    // Cancels a press that an earlier test left pending, since the hook's state outlives the
    // fixture.
    HostWpadPressHomeAfterScans(-1);
  }

  // The scans, counting from 0, at which controller 0 reports Home newly pressed.
  static std::string ScansWithHome(int scans)
  {
    std::string seen;
    for (int scan = 0; scan < scans; ++scan) {
      WPAD_ScanPads();
      const u32 down = WPAD_ButtonsDown(0);
      if (down & WPAD_BUTTON_HOME)
        seen += std::to_string(scan) + " ";
      // Masks out Home, so any other button reported on controller 0 fails the scan.
      EXPECT_EQ(down & ~static_cast<u32>(WPAD_BUTTON_HOME), 0u) << "scan " << scan;
      EXPECT_EQ(WPAD_ButtonsDown(1), 0u) << "scan " << scan;
    }
    return seen;
  }
};

TEST_F(Wpad, NothingPressedWithoutHook)
{
  EXPECT_EQ(WPAD_ButtonsDown(0), 0u);
  EXPECT_EQ(ScansWithHome(50), "");
}

TEST_F(Wpad, HomeOnceAtTheGivenScan)
{
  for (int n : {0, 1, 5}) {
    HostWpadPressHomeAfterScans(n);
    // Scanning goes on past the press to show that it does not repeat: for n = 5 the scans are 0
    // to 8, and 6 to 8 must stay silent.
    EXPECT_EQ(ScansWithHome(n + 4), std::to_string(n) + " ") << "n = " << n;
  }
}

TEST_F(Wpad, LaterCallReplacesPendingPress)
{
  HostWpadPressHomeAfterScans(5);
  HostWpadPressHomeAfterScans(1);
  // Ten scans reach past scan 5, so the replaced press would show up if it were still pending.
  EXPECT_EQ(ScansWithHome(10), "1 ");
}

TEST_F(Wpad, NegativeCountCancelsPendingPress)
{
  HostWpadPressHomeAfterScans(2);
  HostWpadPressHomeAfterScans(-1);
  EXPECT_EQ(ScansWithHome(10), "");
}

}  // namespace

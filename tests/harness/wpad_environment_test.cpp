// TEVTEST_PRESS_HOME_AFTER_SCANS, as this process was started with it, arms the Home press
// at the first WPAD_Init. The only argument is the scan expected to report Home, or "none".
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wiiuse/wpad.h>

namespace {

std::string expected_scans;

TEST(WpadEnvironment, FirstInitArmsHome)
{
  WPAD_Init();
  std::string seen;
  for (int scan = 0; scan < 8; ++scan) {
    WPAD_ScanPads();
    if (WPAD_ButtonsDown(0) & WPAD_BUTTON_HOME)
      seen += std::to_string(scan) + " ";
  }
  EXPECT_EQ(seen, expected_scans);

  // The variable is read once: a later WPAD_Init arms nothing.
  setenv("TEVTEST_PRESS_HOME_AFTER_SCANS", "0", 1);
  WPAD_Init();
  WPAD_ScanPads();
  EXPECT_EQ(WPAD_ButtonsDown(0), 0u);
}

}  // namespace

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s <scan with Home | none>\n", argv[0]);
    return 2;
  }
  expected_scans = std::string(argv[1]) == "none" ? "" : std::string(argv[1]) + " ";
  return RUN_ALL_TESTS();
}

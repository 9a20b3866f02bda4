// Wii Remote input of the console SDK on a host without controllers: nothing is pressed,
// except the Home press that tests arm through HostWpadPressHomeAfterScans.
#include <wiiuse/wpad.h>

#include <host/wpad_hook.h>

#include <optional>

#include "settings/settings.h"

namespace {

constexpr int kNoPress = -1;

int scans_before_home = kNoPress;
u32 buttons_down = 0;
bool environment_read = false;

// Host test hook: TEVTEST_PRESS_HOME_AFTER_SCANS=n arms a Home press at scan n of the run.
void ArmFromEnvironment() {
  if (const std::optional<int> scan = tevsettings::Read(tevsettings::kPressHomeAfterScans)) HostWpadPressHomeAfterScans(*scan);
}

}  // namespace

void HostWpadPressHomeAfterScans(int n) { scans_before_home = n >= 0 ? n : kNoPress; }

extern "C" {

s32 WPAD_Init(void) {
  if (!environment_read) {
    environment_read = true;
    ArmFromEnvironment();
  }
  buttons_down = 0;
  return 0;
}

s32 WPAD_ScanPads(void) {
  buttons_down = 0;
  if (scans_before_home == 0) {
    buttons_down = WPAD_BUTTON_HOME;
    scans_before_home = kNoPress;
  } else if (scans_before_home > 0) {
    --scans_before_home;
  }
  return 0;
}

u32 WPAD_ButtonsDown(int chan) { return chan == WPAD_CHAN_0 ? buttons_down : 0; }

}  // extern "C"

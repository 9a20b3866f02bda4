// Wii Remote input of the console SDK, host edition. No controller is attached: no button
// is ever pressed, unless a test presses Home through <host/wpad_hook.h> or through the
// environment variable TEVTEST_PRESS_HOME_AFTER_SCANS (see there).
#pragma once

#include <gctypes.h>

#define WPAD_CHAN_0 0
#define WPAD_BUTTON_HOME 0x0080

#ifdef __cplusplus
extern "C" {
#endif

s32 WPAD_Init(void);
// Samples all controllers; WPAD_ButtonsDown then reports the buttons newly pressed.
s32 WPAD_ScanPads(void);
u32 WPAD_ButtonsDown(int chan);

#ifdef __cplusplus
}
#endif

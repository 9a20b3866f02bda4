// Host-only test hook of the controller stand-in (no such call exists on the console).
//
// Presses Home on controller 0 after n further scans: the n scans that follow this call
// report nothing, the next one (scan number n, counting from 0) reports Home newly pressed,
// and later scans report nothing again (the button stays held). A negative n cancels a
// pending press.
//
// The same press can be armed for a whole program run without code: when the environment
// variable TEVTEST_PRESS_HOME_AFTER_SCANS holds a decimal number n (0 to 2147483647), the
// first WPAD_Init of the process calls HostWpadPressHomeAfterScans(n); any other value stops
// the program as it starts, with a line and status 2. This is a host test hook
// only; with the combiner test polling once per random iteration, Home at scan k ends its
// random phase after iteration k, which keeps end-to-end runs short.
#pragma once

void HostWpadPressHomeAfterScans(int n);

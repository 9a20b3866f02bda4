// The record of socket calls behind HostNetStartRecording (host/net_hook.h).
#pragma once

#include <host/net_hook.h>

// Whether calls are being recorded; cheap, so every call can ask.
bool CallRecordActive();
// Keeps one call, if recording.
void RecordCall(HostNetCall call);

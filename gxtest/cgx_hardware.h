// The one place where the command layer sees the console and the host differently: the
// pixel engine's 16-bit register window. On the console it is the hardware at 0xCC001000,
// reached through a constant pointer to volatile registers; on the host it is the SDK
// stand-in's model of the same registers, indexed and assigned the same way.
// (The write-gather pipe and main memory need no seam: <gccore.h> and <malloc.h> provide
// them under the SDK's own names on both.)
#pragma once

#include <gccore.h>

#if defined(GEKKO)
typedef vu16* const CGXPeRegisterWindow;
#define CGX_PE_REGISTER_WINDOW ((vu16*)0xCC001000)
#else
#include <host/pe_window.h>
typedef const hostsdk::PeRegisterWindow CGXPeRegisterWindow;
#define CGX_PE_REGISTER_WINDOW (hostsdk::PeRegisterWindow{})
#endif

// Data cache maintenance. The host's memory is coherent between the CPU and the GPU model,
// so there is nothing to write back or discard.
#pragma once

#include "gctypes.h"

void DCInvalidateRange(void* address, u32 length);

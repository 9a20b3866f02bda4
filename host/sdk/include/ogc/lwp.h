// Thread queues.
#pragma once

#include "gctypes.h"

typedef u32 lwpq_t;
#define LWP_TQUEUE_NULL 0xffffffffu

s32 LWP_InitQueue(lwpq_t* queue);
// Blocks until the queue is broadcast. Callable with interrupts disabled: the thread gives
// them up while it sleeps and has them disabled again when it returns.
s32 LWP_ThreadSleep(lwpq_t queue);
// Wakes every thread sleeping on the queue; callable from an interrupt handler.
void LWP_ThreadBroadcast(lwpq_t queue);

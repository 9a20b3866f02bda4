// The CPU's external interrupts, host edition.
//
// "Interrupts disabled" on a thread means that thread holds the one process-wide interrupt
// lock. Devices only mark an interrupt pending (an atomic bit and a wake-up); they never
// wait on the CPU's interrupt state. Pending, unmasked interrupts are delivered with the
// lock held, as soon as the lock is free: by a thread sleeping in LWP_ThreadSleep (the CPU
// is idle and takes the interrupt at once), by a thread that re-enables its interrupts
// while one is pending (the CPU takes it on the spot), by the thread whose own device work
// raised it (DoDeviceWorkHere), and otherwise by a dispatcher thread.
#pragma once

#include <gctypes.h>

#include <functional>

namespace hostsdk {

// Marks interrupt `irq` pending. Callable from any thread, never blocks.
void RaiseInterrupt(unsigned irq);

// Runs `work`, device work done on the calling CPU thread (the GPU executing what this
// thread has just written to the pipe). The interrupts it raises are this thread's to take,
// as on the console's one CPU: at once after the work when the thread has interrupts
// enabled, otherwise when it enables them again (IRQ_Restore) or sleeps (LWP_ThreadSleep).
// No other thread is woken to take them.
bool BeginDeviceWorkHere();  // whether device work was already running here
void EndDeviceWorkHere(bool outer);
template <typename Work>
void DoDeviceWorkHere(Work&& work) {
  const bool outer = BeginDeviceWorkHere();
  work();
  EndDeviceWorkHere(outer);
}

// `line_up()` tells whether the device still asserts interrupt `irq`; a pending interrupt
// whose line has gone down meanwhile (its status was acknowledged) is dropped, not delivered.
void SetInterruptLine(unsigned irq, std::function<bool()> line_up);
// Whether the last time interrupt `irq` was pending its line was found down, and it was
// dropped (a stopped GPU's last interrupt, whose line it never showed, for one).
bool LastDeliveryFoundLineDown(unsigned irq);

// Work the CPU does whenever a thread goes to sleep in LWP_ThreadSleep, with interrupts let
// in (the GPU's pending work, when it has no thread of its own). Set once, before it is
// needed; runs inside DoDeviceWorkHere.
void SetIdleWork(void (*work)());

// Starts the dispatcher thread (once; later calls do nothing).
void StartInterruptDispatcher();

// Whether the calling thread has interrupts disabled.
bool InterruptsDisabledHere();

// LWP_ThreadSleep calls so far.
uint64_t ThreadSleeps();
// Whether a thread sleeps in LWP_ThreadSleep now.
bool SomeThreadSleeps();

}  // namespace hostsdk

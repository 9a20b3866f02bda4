// External interrupts of the CPU and the interrupt handlers.
//
// Host model: "interrupts disabled" means the calling thread holds the one process-wide
// interrupt lock; handlers run with that lock held, on a dispatcher thread or, when a thread
// re-enables interrupts while one is pending, on that thread, as the CPU would take it.
#pragma once

#include "gctypes.h"

#define IRQ_PI_PETOKEN 18
#define IRQ_PI_PEFINISH 19
#define IRQMASK(irq) (0x80000000u >> (irq))

typedef void (*raw_irq_handler_t)(u32 irq, void* ctx);

// Installs `handler` for interrupt `irq`; returns the handler it replaces.
raw_irq_handler_t IRQ_Request(u32 irq, raw_irq_handler_t handler, void* ctx);
// Disables external interrupts; returns the previous level (non-zero: they were enabled).
u32 IRQ_Disable(void);
// Restores the level IRQ_Disable returned.
void IRQ_Restore(u32 level);
// Unmasks the interrupts whose IRQMASK bits are set in `mask`.
void __UnmaskIrq(u32 mask);

/*
 * Keeps the interrupt control word and the token in two atomics, so CPU register accesses and GPU
 * signals can meet on different threads without a lock. Each change to the control word is one
 * atomic update, and the value it produced, not a fresh read, goes to RaiseIfUp. The line callback
 * therefore runs on the thread that made the change.
 */
#include "pe_registers.h"

namespace hostgpu {

uint16_t PeRegisters::Read(unsigned index) const {
  switch (index) {
    case TEVTEST_PE_INTERRUPT_CONTROL:
      return control_.load(std::memory_order_seq_cst);
    case TEVTEST_PE_TOKEN:
      return token_.load(std::memory_order_seq_cst);
    default:
      return 0;
  }
}

void PeRegisters::Write(unsigned index, uint16_t value) {
  if (index == TEVTEST_PE_TOKEN) {
    token_.store(value, std::memory_order_seq_cst);
    return;
  }
  if (index != TEVTEST_PE_INTERRUPT_CONTROL) return;
  const uint16_t enables = value & (kTokenEnable | kFinishEnable);
  const uint16_t acknowledged = value & (kTokenStatus | kFinishStatus);
  // A failed exchange reloads old, so a status bit the GPU sets meanwhile is kept. With old 0xA
  // (finish enabled and pending), writing 0xA gives 0x2: acknowledged, still enabled.
  uint16_t old = control_.load(std::memory_order_seq_cst);
  uint16_t updated;
  do {
    updated =
        static_cast<uint16_t>(((old & (kTokenStatus | kFinishStatus)) & ~acknowledged) | enables);
  } while (!control_.compare_exchange_weak(old, updated, std::memory_order_seq_cst));
  // Enabling an interrupt whose status is already set raises its line.
  RaiseIfUp(updated);
}

bool PeRegisters::LineUp(unsigned irq) const {
  const uint16_t c = control_.load(std::memory_order_seq_cst);
  if (irq == kIrqPeFinish) return (c & kFinishEnable) && (c & kFinishStatus);
  if (irq == kIrqPeToken) return (c & kTokenEnable) && (c & kTokenStatus);
  return false;
}

void PeRegisters::SignalFinish() {
  // fetch_or returns the value from before, so the bit is added again here.
  const uint16_t c = control_.fetch_or(kFinishStatus, std::memory_order_seq_cst) | kFinishStatus;
  RaiseIfUp(c);
}

void PeRegisters::SignalToken(uint16_t token, bool raise_interrupt) {
  // Stored before the status bit, so a CPU that sees the status finds this token or a newer value.
  token_.store(token, std::memory_order_seq_cst);
  if (!raise_interrupt) return;
  const uint16_t c = control_.fetch_or(kTokenStatus, std::memory_order_seq_cst) | kTokenStatus;
  RaiseIfUp(c);
}

void PeRegisters::RaiseIfUp(uint16_t c) {
  if (!line_raised_) return;
  if ((c & kFinishEnable) && (c & kFinishStatus)) line_raised_(kIrqPeFinish);
  if ((c & kTokenEnable) && (c & kTokenStatus)) line_raised_(kIrqPeToken);
}

}  // namespace hostgpu

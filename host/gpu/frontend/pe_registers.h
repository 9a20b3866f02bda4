// The pixel engine's CPU-visible registers that the command processor drives: the
// interrupt control register (TEVTEST_PE_INTERRUPT_CONTROL) and the token (TEVTEST_PE_TOKEN).
//
// Interrupt control: bit 0 token interrupt enable, bit 1 finish interrupt enable, bit 2
// token status, bit 3 finish status. Writing 1 to a status bit acknowledges it; writing 0
// leaves it. An interrupt line is up while its status and its enable bit are both set.
#pragma once

#include <tevtest/gpu_device.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace hostgpu {

constexpr unsigned kIrqPeToken = 18;
constexpr unsigned kIrqPeFinish = 19;

class PeRegisters {
 public:
  static constexpr uint16_t kTokenEnable = 1u << 0;
  static constexpr uint16_t kFinishEnable = 1u << 1;
  static constexpr uint16_t kTokenStatus = 1u << 2;
  static constexpr uint16_t kFinishStatus = 1u << 3;

  // `line_raised(irq)` is called whenever an interrupt line may have gone up. It must only
  // note the interrupt as pending: it runs on whichever thread changed the register.
  using LineRaised = std::function<void(unsigned irq)>;
  explicit PeRegisters(LineRaised line_raised) : line_raised_(std::move(line_raised)) {}

  // CPU accesses through the 16-bit register window (index = byte offset / 2).
  uint16_t Read(unsigned index) const;
  void Write(unsigned index, uint16_t value);

  // Whether the line of interrupt `irq` (kIrqPeToken or kIrqPeFinish) is up.
  bool LineUp(unsigned irq) const;

  // GPU side: the pixel engine reached a draw-done request / a token.
  void SignalFinish();
  void SignalToken(uint16_t token, bool raise_interrupt);

 private:
  void RaiseIfUp(uint16_t control);

  LineRaised line_raised_;
  std::atomic<uint16_t> control_{0};
  std::atomic<uint16_t> token_{0};
};

}  // namespace hostgpu

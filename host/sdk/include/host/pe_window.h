// Host-only: the pixel engine's 16-bit register window (0xCC001000 on the console).
//
// On the console a constant pointer to volatile u16 reaches these registers; here a
// window object stands in for it: `window[i]` is a proxy that reads the register when
// converted to u16 and writes it when assigned, each access exactly once, like a volatile
// access. Only interrupt control (index 5) and the token (index 7) are modelled.
#pragma once

#include "gctypes.h"

namespace hostsdk {

u16 PeRegisterRead(unsigned index);
void PeRegisterWrite(unsigned index, u16 value);

class PeRegister {
 public:
  explicit constexpr PeRegister(unsigned index) : index_(index) {}
  constexpr PeRegister(const PeRegister&) = default;
  operator u16() const { return PeRegisterRead(index_); }
  const PeRegister& operator=(u16 value) const {
    PeRegisterWrite(index_, value);
    return *this;
  }
  // Register to register: a read of one, then a write of the other.
  const PeRegister& operator=(const PeRegister& other) const {
    return *this = static_cast<u16>(other);
  }

 private:
  unsigned index_;
};

class PeRegisterWindow {
 public:
  constexpr PeRegister operator[](unsigned index) const { return PeRegister(index); }
};

}  // namespace hostsdk

#include "host/pe_window.h"

#include "gpu_device.h"

namespace hostsdk {

u16 PeRegisterRead(unsigned index) {
  // A CPU that looks at the GPU's status waits for it in effect: the GPU catches up first.
  RunPendingGpuWork();
  return Gpu().pe.Read(index);
}

void PeRegisterWrite(unsigned index, u16 value) { Gpu().pe.Write(index, value); }

}  // namespace hostsdk

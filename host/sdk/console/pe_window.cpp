#include "host/pe_window.h"

#include "gpu_port.h"

namespace hostsdk {

u16 PeRegisterRead(unsigned index) {
  // A CPU that looks at the GPU's status waits for it in effect: the GPU catches up first.
  RunPendingGpuWork();
  GpuPort& port = Gpu();
  return port.module->read_pe(port.gpu, index);
}

void PeRegisterWrite(unsigned index, u16 value) {
  HandOnStagedBursts();  // the stream before the write reaches the GPU before it
  GpuPort& port = Gpu();
  port.module->write_pe(port.gpu, index, value);
}

}  // namespace hostsdk

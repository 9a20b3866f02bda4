// The host's write-gather pipe: the gather buffer and the port object wgPipe points at.
#include <gccore.h>

#include "gpu_device.h"
#include "host/gpu_test_hooks.h"

namespace hostsdk {
namespace {
// Main thread only, like the pipe itself.
bool connected = false;
bool synchronous = false;
}  // namespace

void ConnectPipe() { connected = true; }

namespace test {
void SetSynchronousPipe(bool on) { synchronous = on; }
}  // namespace test

namespace pipe {

GatherBuffer gather{};

void SendBurst() {
  gather.fill = 0;
  // Before GX_Init there is no FIFO behind the pipe, and the burst goes nowhere.
  if (!connected) return;
  SendToGpu(gather.bytes, sizeof gather.bytes);
  if (!synchronous) return;
  GpuPort& port = Gpu();
  if (port.host_driven)
    RunPendingGpuWork();  // the burst runs here, and its interrupts are this thread's
  else
    port.module->sync(port.gpu);
}

void AppendAcrossBurst(u32 value, unsigned size) {
  for (unsigned i = size; i-- > 0;) {
    gather.bytes[gather.fill++] = static_cast<u8>(value >> (8 * i));
    if (gather.fill == sizeof(gather.bytes)) SendBurst();
  }
}

}  // namespace pipe
}  // namespace hostsdk

namespace {
WGPipe pipe_port;
}

volatile WGPipe* const wgPipe = &pipe_port;

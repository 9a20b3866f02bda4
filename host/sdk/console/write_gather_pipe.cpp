// The host's write-gather pipe: the gather buffer and the port object wgPipe points at.
#include <gccore.h>

#include <cstring>

#include "gpu_port.h"
#include "host_test/gpu_test_hooks.h"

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
  SendToGpu(gather.bytes, GatherBuffer::kBurst);
  if (!synchronous) return;
  WaitForGpu();  // a host-driven GPU runs the burst here, and its interrupts are this thread's
}

void BurstFilled() {
  u8 beyond[4];  // the (at most 3) bytes past the burst, moved whole
  const u32 over = gather.fill - GatherBuffer::kBurst;
  std::memcpy(beyond, gather.bytes + GatherBuffer::kBurst, sizeof beyond);
  SendBurst();
  std::memcpy(gather.bytes, beyond, sizeof beyond);
  gather.fill = over;
}

}  // namespace pipe
}  // namespace hostsdk

namespace {
WGPipe pipe_port;
}

volatile WGPipe* const wgPipe = &pipe_port;

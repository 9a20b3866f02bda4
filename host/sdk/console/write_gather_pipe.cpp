// The host's write-gather pipe: the gather buffer and the port object wgPipe points at.
#include <gccore.h>

#include "gpu_device.h"
#include "host/gpu_test_hooks.h"
#include "interrupts.h"

namespace hostsdk {
namespace {
// Main thread only, like the pipe itself.
hostgpu::CommandFifo* connected_fifo = nullptr;
hostgpu::CommandProcessor* inline_processor = nullptr;
bool synchronous = false;
}  // namespace

void ConnectPipe(hostgpu::CommandFifo* fifo, hostgpu::CommandProcessor* processor) {
  connected_fifo = fifo;
  inline_processor = processor;
}

namespace test {
void SetSynchronousPipe(bool on) { synchronous = on; }
}  // namespace test

namespace pipe {

GatherBuffer gather{};

void SendBurst() {
  gather.fill = 0;
  // Before GX_Init there is no FIFO behind the pipe, and the burst goes nowhere.
  if (!connected_fifo) return;
  connected_fifo->PushBurst(gather.bytes);
  if (inline_processor) {
    // The GPU works on this thread; a finish interrupt it raises waits for this thread to
    // have interrupts enabled, as the console's CPU takes it.
    DoDeviceWorkHere([] { inline_processor->DecodeArrived(); });
  } else if (synchronous) {
    connected_fifo->WaitUntilDrained();
  }
}

}  // namespace pipe
}  // namespace hostsdk

namespace {
WGPipe pipe_port;
}

volatile WGPipe* const wgPipe = &pipe_port;

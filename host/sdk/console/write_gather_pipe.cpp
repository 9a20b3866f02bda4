// The host's write-gather pipe: the gather buffer and the port object wgPipe points at.
#include <gccore.h>

#include "gpu_device.h"
#include "host/gpu_test_hooks.h"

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
  if (!inline_processor) {
    connected_fifo->PushBurst(gather.bytes);
    if (synchronous) connected_fifo->WaitUntilDrained();
    return;
  }
  // A GPU without a thread of its own: a writer that finds the FIFO full waits for the GPU,
  // that is, lets it work here; so does every burst of a synchronous pipe.
  if (!connected_fifo->HasRoomForBurst()) RunPendingGpuWork();
  connected_fifo->PushBurst(gather.bytes);
  if (synchronous) RunPendingGpuWork();
}

}  // namespace pipe
}  // namespace hostsdk

namespace {
WGPipe pipe_port;
}

volatile WGPipe* const wgPipe = &pipe_port;

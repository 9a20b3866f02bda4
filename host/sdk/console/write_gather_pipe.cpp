// The host's write-gather pipe: the gather buffer and the port object wgPipe points at.
#include <gccore.h>

#include "gpu_device.h"

namespace hostsdk {
namespace {
hostgpu::CommandFifo* connected_fifo = nullptr;  // main thread only, like the pipe itself
}

void ConnectPipe(hostgpu::CommandFifo* fifo) { connected_fifo = fifo; }

namespace pipe {

GatherBuffer gather{};

void SendBurst() {
  gather.fill = 0;
  // Before GX_Init there is no FIFO behind the pipe, and the burst goes nowhere.
  if (connected_fifo) connected_fifo->PushBurst(gather.bytes);
}

}  // namespace pipe
}  // namespace hostsdk

namespace {
WGPipe pipe_port;
}

volatile WGPipe* const wgPipe = &pipe_port;

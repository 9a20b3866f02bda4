// libFuzzer entry for the GPU's command decoder (the front end): every input is a command
// stream, handed to a fresh front end (FIFO, registers, command processor) through its FIFO
// in whole bursts, the last one filled up with NOPs. The ring is small, so that packets often
// wrap around its end. The pixel pipeline behind it is made once: its EFB alone takes longer
// to set up than most inputs take to run, and it keeps no decoder state.
//
// Checked on every input:
// - no crash, no access outside the FIFO, main memory or the GPU's own buffers, no
//   undefined behaviour (the sanitizers);
// - no endless loop: the front end takes every byte and then waits for more, either between
//   packets or inside a packet whose rest has not arrived (a hang is libFuzzer's timeout);
// - it has received exactly the bytes sent, and a packet it waits inside of starts with a
//   command that has a payload;
// - once the FIFO is closed, the GPU thread ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/frontend/command_fifo.h"
#include "gpu/frontend/command_processor.h"
#include "gpu/frontend/pe_registers.h"
#include "gpu/pixel_pipeline.h"

namespace {

constexpr uint32_t kRingSize = 1024;
constexpr uint32_t kMainMemorySize = 1 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Commands whose packets carry more than their command byte.
bool HasPayload(uint8_t opcode) {
  switch (opcode) {
    case 0x08:  // CP load
    case 0x10:  // XF load
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:  // indexed XF loads
    case 0x40:  // display list call
    case 0x61:  // BP load
      return true;
    default:
      return opcode >= 0x80 && opcode <= 0xBF;  // draws
  }
}

hostgpu::PixelPipeline& Pipeline() {
  // Main memory of exactly this size, so that any copy beyond it is caught.
  static uint8_t* memory = new uint8_t[kMainMemorySize]();
  static hostgpu::PixelPipeline pipeline([](uint32_t physical, uint32_t length) -> uint8_t* {
    if (physical >= kMainMemorySize || length > kMainMemorySize - physical) return nullptr;
    return memory + physical;
  });
  return pipeline;
}

struct FrontEnd {
  std::unique_ptr<uint8_t[]> ring{new uint8_t[kRingSize]()};
  hostgpu::PeRegisters pe{[](unsigned) {}};
  hostgpu::CommandFifo fifo{ring.get(), kRingSize};
  hostgpu::CommandProcessor processor{fifo, pe, Pipeline(), {}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FrontEnd gpu;
  gpu.processor.StartThread();
  uint8_t burst[hostgpu::CommandFifo::kBurst];
  size_t sent = 0;
  while (sent < size) {
    const size_t n = std::min(size - sent, sizeof burst);
    std::memset(burst, 0, sizeof burst);
    std::memcpy(burst, data + sent, n);
    gpu.fifo.PushBurst(burst);
    sent += sizeof burst;
  }
  gpu.fifo.WaitUntilDrained();

  Check(gpu.processor.counters().bytes_received.load() == sent);
  if (const auto inside = gpu.processor.WaitingInsidePacket()) {
    Check(HasPayload(inside->opcode));
    Check(inside->ring_offset < kRingSize);
  }
  gpu.processor.Stop();
  return 0;
}

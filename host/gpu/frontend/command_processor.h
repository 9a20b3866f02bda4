// The command processor: the GPU's front end. On its own thread it reads the command FIFO,
// decodes the packets, keeps the BP, CP and XF register state and the XF matrix memory,
// hands draws and work-starting BP writes to the pixel pipeline, and signals draw-done and
// tokens through the PE registers.
//
// It never stops on bad input: an unknown opcode is reported (the first few individually,
// then only a running count) and skipped one byte at a time. A packet whose bytes have not
// all arrived is waited for, as the hardware does; whoever waits for the GPU can ask
// whether that is what it is doing (WaitingInsidePacket).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "../gpu_state.h"
#include "../pixel_pipeline.h"
#include "command_fifo.h"
#include "pe_registers.h"

namespace hostgpu {

struct CommandCounters {
  std::atomic<uint64_t> draws{0};
  std::atomic<uint64_t> draw_dones{0};
  std::atomic<uint64_t> unknown_bytes{0};
  std::atomic<uint64_t> bytes_received{0};
};

class CommandProcessor {
 public:
  // Observers of the stream, for host tests. Both run on the GPU thread.
  struct Hooks {
    // Every byte the front end takes from the FIFO, in order, as it arrives.
    std::function<void(const uint8_t* bytes, size_t size)> received;
    // A draw-done request has been reached (everything before it is done); runs before the
    // finish status is set.
    std::function<void()> before_draw_done;
  };

  CommandProcessor(CommandFifo& fifo, PeRegisters& pe, PixelPipeline& pipeline, Hooks hooks);
  ~CommandProcessor() { Stop(); }
  CommandProcessor(const CommandProcessor&) = delete;
  CommandProcessor& operator=(const CommandProcessor&) = delete;

  // Starts the GPU thread. The console's GPU runs until the process ends (its processor is
  // never destroyed).
  void Start();
  // Closes the FIFO and waits for the GPU thread to end, which it does at its next wait for
  // data, once it has handled what the FIFO holds. For a GPU retired before the process ends.
  void Stop();

  // The packet that the front end is waiting inside of: its command byte and the ring offset
  // it began at.
  struct IncompletePacket {
    uint8_t opcode = 0;
    uint32_t ring_offset = 0;
  };
  // Set while the front end waits for the rest of a packet; empty while it works or waits at
  // a packet boundary. Any thread may ask.
  std::optional<IncompletePacket> WaitingInsidePacket() const;

  // Register state. Written only by the GPU thread; read it elsewhere only while the FIFO
  // is drained (CommandFifo::WaitUntilDrained).
  const GpuState& state() const { return state_; }
  const CommandCounters& counters() const { return counters_; }

 private:
  // Decodes and executes the stream until the FIFO is closed.
  void Run();

  // --- Reading the ring -----------------------------------------------------------------
  void Fetch();                // waits for at least one more byte
  void Arrived(uint64_t end);  // data up to `end` has arrived
  uint8_t Byte() {
    if (read_ == available_) Fetch();
    const uint8_t b = fifo_.base()[offset_];
    ++read_;
    if (++offset_ == fifo_.size()) offset_ = 0;
    return b;
  }
  uint16_t U16() {
    const uint16_t hi = Byte();
    return static_cast<uint16_t>(hi << 8 | Byte());
  }
  uint32_t U32() {
    const uint32_t hi = U16();
    return hi << 16 | U16();
  }
  void Skip(uint64_t count);
  // Pointer to `size` contiguous bytes of the stream: straight into the ring when they are
  // there and contiguous, otherwise copied into `scratch_` (consuming them either way).
  const uint8_t* Take(size_t size);

  // --- Packets --------------------------------------------------------------------------
  void Execute(uint8_t opcode, uint64_t opcode_offset);
  void LoadXf(uint32_t header);
  void LoadBp(uint32_t word);
  void ExecuteDraw(uint8_t opcode);
  void ReportUnknown(uint8_t opcode, uint64_t ring_offset);

  CommandFifo& fifo_;
  PeRegisters& pe_;
  PixelPipeline& pipeline_;
  Hooks hooks_;

  GpuState state_;
  uint32_t bp_mask_ = 0xFFFFFF;  // BP 0xFE: which content bits the next BP load replaces
  CommandCounters counters_;

  uint64_t read_ = 0;       // next byte to decode (stream position)
  uint64_t available_ = 0;  // end of the data known to have arrived
  uint32_t offset_ = 0;     // read_ modulo the ring size
  uint64_t released_ = 0;   // space handed back to the writer up to here
  std::vector<uint8_t> scratch_;

  // The packet being decoded: where it began (stream position and ring offset), its opcode.
  uint64_t packet_start_ = 0;
  uint32_t packet_offset_ = 0;
  uint8_t packet_opcode_ = 0;
  // While waiting inside a packet: kWaitingInside | opcode << 32 | ring offset; else 0.
  static constexpr uint64_t kWaitingInside = uint64_t{1} << 40;
  std::atomic<uint64_t> waiting_inside_{0};

  std::thread thread_;
};

}  // namespace hostgpu

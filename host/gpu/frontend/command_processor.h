// The command processor: the GPU's front end. It reads the command FIFO, decodes the
// packets, keeps the BP, CP and XF register state and the XF matrix memory, hands draws and
// work-starting BP writes to the pixel pipeline, and signals draw-done and tokens through
// the PE registers.
//
// It runs in one of two ways, chosen once: on a GPU thread of its own that sleeps until data
// arrives (StartThread), or on whichever thread calls DecodeArrived (the SDK stand-in does
// so when a CPU thread waits for the GPU). Either way the stream is cut into whole packets;
// a packet whose bytes have only partly arrived is taken out of the ring and finished when
// the rest comes.
//
// It never stops on bad input: an unknown opcode is reported (the first few individually,
// then only a running count) and skipped one byte at a time. A packet whose bytes have not
// all arrived is waited for, as the hardware does; whoever waits for the GPU can ask
// whether that is what it is doing (WaitingInsidePacket).
#pragma once

#include <array>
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
  // Observers of the stream, for host tests. Both run where the decoding runs.
  struct Hooks {
    // Every byte the front end takes from the FIFO, in order, as it arrives, while
    // WatchReceived is on.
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
  void StartThread();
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

  // Without a GPU thread: decodes and executes everything that has reached the FIFO, on the
  // calling thread, and hands the ring space back. A call made while another runs (from a
  // hook, or on another thread) returns at once; the running call picks up the data.
  void DecodeArrived();

  // Turns the `received` hook on or off (off at first).
  void WatchReceived(bool on) { watch_received_.store(on, std::memory_order_relaxed); }

  // Register state. Written only where the decoding runs; read it elsewhere only while the
  // FIFO is drained (CommandFifo::WaitUntilDrained).
  const GpuState& state() const { return state_; }
  const CommandCounters& counters() const { return counters_; }

 private:
  // Decodes on the GPU thread until the FIFO is closed.
  void RunThread();
  // Publishes whether decoding stopped inside a packet (before the FIFO counts as drained).
  void PublishWaitingInside();

  // Decodes the stream up to `end` (a write position already published).
  void Decode(uint64_t end);
  void Arrived(uint64_t end);  // data up to `end` has arrived (counted, shown to the tap)
  // Takes `n` bytes at offset_, which never run past the end of the ring.
  void Consume(uint32_t n) {
    read_ += n;
    offset_ += n;
    if (offset_ == fifo_.size()) offset_ = 0;
  }
  // Executes or passes over the packets at read_ (and runs of NOPs) up to `end`, in the ring
  // while they have arrived whole and contiguous; the first that has not is taken into
  // `packet_` to be assembled.
  void DecodeInPlace(uint64_t end);
  // Moves bytes of a partly arrived packet out of the ring into `packet_`.
  void Assemble(uint64_t end);

  // Length of the packet starting at `p` (`n` >= 1 bytes there), or 0 when it depends on
  // bytes that have not arrived; `header` is then the number of bytes needed to tell.
  size_t PacketLength(const uint8_t* p, size_t n, size_t& header);
  // Bytes per vertex of vertex format `vat` under the current CP registers.
  unsigned VertexStride(unsigned vat);

  // --- Packets --------------------------------------------------------------------------
  // Executes the whole packet `p` of `length` bytes whose opcode sits at stream position `at`.
  void Execute(const uint8_t* p, size_t length, uint64_t at);
  void LoadXf(const uint8_t* p);
  void LoadBp(uint32_t word);
  // The part of a BP load beyond storing the register, for the registers that act.
  void BpLoadActs(uint8_t address, uint32_t content);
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
  uint32_t available_offset_ = 0;  // available_ modulo the ring size
  uint32_t offset_ = 0;     // read_ modulo the ring size
  uint64_t released_ = 0;   // space handed back to the writer up to here
  std::atomic<bool> decoding_{false};  // DecodeArrived is running
  std::atomic<bool> watch_received_{false};
  // Vertex strides by vertex format, worked out again after a CP load changes a register.
  std::array<unsigned, 8> strides_{};
  bool strides_known_[8] = {};

  // A packet that arrived only in part: its bytes so far and its opcode's stream position.
  std::vector<uint8_t> packet_;
  uint64_t packet_at_ = 0;
  // While waiting inside a packet: kWaitingInside | opcode << 32 | ring offset; else 0.
  static constexpr uint64_t kWaitingInside = uint64_t{1} << 40;
  std::atomic<uint64_t> waiting_inside_{0};

  std::thread thread_;
};

}  // namespace hostgpu

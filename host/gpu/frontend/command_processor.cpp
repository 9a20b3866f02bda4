#include "command_processor.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "../vertex_loader/vertex_layout.h"

namespace hostgpu {
namespace {

// Space is handed back to the writer in chunks of this many bytes (and whenever the front
// end runs out of data), not after every packet.
constexpr uint64_t kReleaseChunk = 4096;
// Unknown opcodes reported one by one before only counts are printed.
constexpr uint64_t kUnknownReportedIndividually = 8;

constexpr uint8_t kBpDrawDone = 0x45;
constexpr uint8_t kBpToken = 0x47;
constexpr uint8_t kBpTokenInterrupt = 0x48;
constexpr uint8_t kBpMask = 0xFE;

// Thrown where the front end waits for data once the FIFO is closed; ends Run.
struct FifoClosed {};

}  // namespace

CommandProcessor::CommandProcessor(CommandFifo& fifo, PeRegisters& pe, PixelPipeline& pipeline,
                                   Hooks hooks)
    : fifo_(fifo), pe_(pe), pipeline_(pipeline), hooks_(std::move(hooks)) {}

void CommandProcessor::Start() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "gpu");
    Run();
  });
}

void CommandProcessor::Stop() {
  fifo_.Close();
  if (thread_.joinable()) thread_.join();
}

std::optional<CommandProcessor::IncompletePacket> CommandProcessor::WaitingInsidePacket() const {
  const uint64_t waiting = waiting_inside_.load(std::memory_order_seq_cst);
  if (waiting == 0) return std::nullopt;
  return IncompletePacket{static_cast<uint8_t>(waiting >> 32), static_cast<uint32_t>(waiting)};
}

void CommandProcessor::Run() {
  try {
    for (;;) {
      packet_start_ = read_;
      packet_offset_ = offset_;
      packet_opcode_ = Byte();
      Execute(packet_opcode_, packet_offset_);
      if (read_ - released_ >= kReleaseChunk) {
        fifo_.Release(read_);
        released_ = read_;
      }
    }
  } catch (const FifoClosed&) {
  }
}

void CommandProcessor::Arrived(uint64_t end) {
  if (end == available_) return;
  counters_.bytes_received.fetch_add(end - available_, std::memory_order_relaxed);
  if (hooks_.received) {
    const uint32_t size = fifo_.size();
    uint64_t at = available_;
    while (at != end) {
      const uint32_t offset = static_cast<uint32_t>(at % size);
      const uint64_t n = std::min<uint64_t>(end - at, size - offset);
      hooks_.received(fifo_.base() + offset, n);
      at += n;
    }
  }
  available_ = end;
}

void CommandProcessor::Fetch() {
  uint64_t end = fifo_.WritePosition();
  if (end == read_) {
    released_ = read_;
    // Published before the FIFO counts as drained, so that a waiter that sees it drained
    // also sees where the front end stands.
    const bool inside = read_ != packet_start_;
    if (inside)
      waiting_inside_.store(kWaitingInside | uint64_t{packet_opcode_} << 32 | packet_offset_,
                            std::memory_order_seq_cst);
    end = fifo_.WaitForData(read_);
    if (inside) waiting_inside_.store(0, std::memory_order_seq_cst);
    if (end == read_) throw FifoClosed{};
  }
  Arrived(end);
}

void CommandProcessor::Skip(uint64_t count) {
  while (count != 0) {
    if (read_ == available_) Fetch();
    const uint64_t n = std::min<uint64_t>({count, available_ - read_, fifo_.size() - offset_});
    read_ += n;
    offset_ = static_cast<uint32_t>((offset_ + n) % fifo_.size());
    count -= n;
  }
}

const uint8_t* CommandProcessor::Take(size_t size) {
  if (available_ - read_ < size) Arrived(fifo_.WritePosition());
  if (available_ - read_ >= size && offset_ + size <= fifo_.size()) {
    // Already there and contiguous: the bytes stay valid until the next release, which
    // happens only after this packet.
    const uint8_t* bytes = fifo_.base() + offset_;
    Skip(size);
    return bytes;
  }
  // Wrapping around the ring, or larger than the data in it: copy out piece by piece,
  // handing the space back as it goes so that the writer can send the rest.
  scratch_.resize(size);
  size_t copied = 0;
  while (copied < size) {
    if (read_ == available_) Fetch();
    const uint64_t n =
        std::min<uint64_t>({size - copied, available_ - read_, fifo_.size() - offset_});
    std::memcpy(scratch_.data() + copied, fifo_.base() + offset_, n);
    copied += n;
    Skip(n);
  }
  return scratch_.data();
}

void CommandProcessor::Execute(uint8_t opcode, uint64_t opcode_offset) {
  switch (opcode) {
    case 0x00:  // NOP
    case 0x48:  // invalidate vertex cache (no cache modelled)
      return;
    case 0x08: {  // CP load
      const uint8_t address = Byte();
      state_.cp[address] = U32();
      return;
    }
    case 0x10:  // XF load
      LoadXf(U32());
      return;
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:  // indexed XF loads (arrays A-D): not modelled
      Skip(4);
      return;
    case 0x40:  // call display list: not modelled
      Skip(8);
      return;
    case 0x61:  // BP load
      LoadBp(U32());
      return;
    default:
      if (opcode >= 0x80 && opcode <= 0xBF) {
        ExecuteDraw(opcode);
        return;
      }
      ReportUnknown(opcode, opcode_offset);
      return;
  }
}

void CommandProcessor::LoadXf(uint32_t header) {
  const uint32_t count = (header >> 16) + 1;
  const uint32_t first = header & 0xFFFF;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t address = first + i;
    const uint32_t value = U32();
    if (address < state_.xf_mem.size())
      state_.xf_mem[address] = value;
    else if (address >= 0x1000 && address < 0x1000 + state_.xf_regs.size())
      state_.xf_regs[address - 0x1000] = value;
  }
}

void CommandProcessor::LoadBp(uint32_t word) {
  const uint8_t address = static_cast<uint8_t>(word >> 24);
  const uint32_t content = word & 0xFFFFFF;
  if (address == kBpMask) {
    // Applies to the next BP load only.
    state_.bp[kBpMask] = content;
    bp_mask_ = content;
    return;
  }
  state_.bp[address] = (state_.bp[address] & ~bp_mask_) | (content & bp_mask_);
  bp_mask_ = 0xFFFFFF;
  pipeline_.OnBpWrite(state_, address);

  switch (address) {
    case kBpDrawDone:
      // Pipeline calls are synchronous on this thread: everything before is done.
      if (hooks_.before_draw_done) hooks_.before_draw_done();
      counters_.draw_dones.fetch_add(1, std::memory_order_relaxed);
      pe_.SignalFinish();
      return;
    case kBpToken:
      pe_.SignalToken(static_cast<uint16_t>(content), false);
      return;
    case kBpTokenInterrupt:
      pe_.SignalToken(static_cast<uint16_t>(content), true);
      return;
    default:
      return;
  }
}

void CommandProcessor::ExecuteDraw(uint8_t opcode) {
  const uint16_t count = U16();
  const VertexLayout layout = ComputeVertexLayout(state_, opcode & 7u);
  const size_t size = size_t{count} * layout.stride;
  const uint8_t* vertices = Take(size);
  pipeline_.Draw(state_, opcode, count, vertices, size);
  counters_.draws.fetch_add(1, std::memory_order_relaxed);
}

void CommandProcessor::ReportUnknown(uint8_t opcode, uint64_t ring_offset) {
  const uint64_t n = counters_.unknown_bytes.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n <= kUnknownReportedIndividually) {
    std::fprintf(stderr, "GPU: unknown command 0x%02X at FIFO offset 0x%05llX skipped\n",
                 unsigned{opcode}, static_cast<unsigned long long>(ring_offset));
    if (n == kUnknownReportedIndividually)
      std::fprintf(stderr, "GPU: further unknown command bytes are skipped and only counted\n");
  } else if ((n & (n - 1)) == 0) {
    std::fprintf(stderr, "GPU: %llu unknown command bytes skipped so far\n",
                 static_cast<unsigned long long>(n));
  }
}

}  // namespace hostgpu

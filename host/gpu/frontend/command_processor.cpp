#include "command_processor.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include <tevtest/command_stream.h>
#include <tevtest/registers.h>

namespace hostgpu {
namespace {

// Space is handed back to the writer in chunks of this many bytes (and whenever the front
// end runs out of data), not after every packet.
constexpr uint64_t kReleaseChunk = 4096;
// Unknown opcodes reported one by one before only counts are printed.
constexpr uint64_t kUnknownReportedIndividually = 8;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(tevtest_be16(p)); }
uint32_t Be32(const uint8_t* p) { return tevtest_be32(p); }

void Bump(std::atomic<uint64_t>& counter, uint64_t n) {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

}  // namespace

CommandProcessor::CommandProcessor(CommandFifo& fifo, PeRegisters& pe, PixelPipeline& pipeline,
                                   Hooks hooks)
    : fifo_(fifo), pe_(pe), pipeline_(pipeline), hooks_(std::move(hooks)) {}

void CommandProcessor::StartThread() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "gpu");
    RunThread();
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

void CommandProcessor::PublishWaitingInside() {
  uint64_t waiting = 0;
  if (!packet_.empty())
    waiting = kWaitingInside | uint64_t{packet_[0]} << 32 | (packet_at_ % fifo_.size());
  waiting_inside_.store(waiting, std::memory_order_seq_cst);
}

void CommandProcessor::RunThread() {
  for (;;) {
    uint64_t end = fifo_.WritePosition();
    if (end == read_) {
      released_ = read_;
      // Published before the FIFO counts as drained, so that a waiter that sees it drained
      // also sees where the front end stands.
      PublishWaitingInside();
      end = fifo_.WaitForData(read_);
      if (end == read_) return;  // closed
      waiting_inside_.store(0, std::memory_order_seq_cst);
    }
    Decode(end);
  }
}

void CommandProcessor::DecodeArrived() {
  if (decoding_.exchange(true, std::memory_order_acquire)) return;
  for (uint64_t end; (end = fifo_.WritePosition()) != read_;) Decode(end);
  released_ = read_;
  PublishWaitingInside();
  fifo_.ReaderCaughtUp(read_);
  decoding_.store(false, std::memory_order_release);
}

void CommandProcessor::Arrived(uint64_t end) {
  if (end == available_) return;
  // Only this thread writes the counters: a plain read and store, no locked instruction.
  Bump(counters_.bytes_received, end - available_);
  const uint32_t size = fifo_.size();
  if (hooks_.received && watch_received_.load(std::memory_order_relaxed)) {
    uint64_t at = available_;
    uint32_t offset = available_offset_;
    while (at != end) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - at, size - offset));
      hooks_.received(fifo_.base() + offset, n);
      at += n;
      offset = offset + n == size ? 0 : offset + n;
    }
  }
  const uint64_t next = available_offset_ + (end - available_);
  available_offset_ = static_cast<uint32_t>(next < size ? next : next % size);
  available_ = end;
}

void CommandProcessor::Decode(uint64_t end) {
  Arrived(end);
  while (read_ != end) {
    if (packet_.empty())
      DecodeInPlace(end);
    else
      Assemble(end);
    if (read_ - released_ >= kReleaseChunk) {
      fifo_.Release(read_);
      released_ = read_;
    }
  }
}

// Inline where the decoding loop takes BP loads: most only store their register.
inline void CommandProcessor::LoadBp(uint32_t word) {
  const uint8_t address = static_cast<uint8_t>(word >> 24);
  const uint32_t content = word & 0xFFFFFF;
  if (address == TEVTEST_BP_MASK) {
    // Applies to the next BP load only.
    state_.bp[TEVTEST_BP_MASK] = content;
    bp_mask_ = content;
    return;
  }
  state_.bp[address] = (state_.bp[address] & ~bp_mask_) | (content & bp_mask_);
  bp_mask_ = 0xFFFFFF;
  if (PixelPipeline::ActsOnBpWrite(address) || address == TEVTEST_BP_DRAW_DONE ||
      address == TEVTEST_BP_TOKEN || address == TEVTEST_BP_TOKEN_INTERRUPT)
    BpLoadActs(address, content);
}

void CommandProcessor::BpLoadActs(uint8_t address, uint32_t content) {
  if (PixelPipeline::ActsOnBpWrite(address)) pipeline_.OnBpWrite(state_, address);
  switch (address) {
    case TEVTEST_BP_DRAW_DONE:
      // Pipeline calls are synchronous: everything before is done.
      if (hooks_.before_draw_done) hooks_.before_draw_done();
      Bump(counters_.draw_dones, 1);
      pe_.SignalFinish();
      return;
    case TEVTEST_BP_TOKEN:
      pe_.SignalToken(static_cast<uint16_t>(content), false);
      return;
    case TEVTEST_BP_TOKEN_INTERRUPT:
      pe_.SignalToken(static_cast<uint16_t>(content), true);
      return;
    default:
      return;
  }
}

void CommandProcessor::DecodeInPlace(uint64_t end) {
  // Packets that lie whole and contiguous in the ring are executed where they are, one after
  // the other: the bytes stay valid until the next release, which happens only after each
  // packet. The first that has not arrived whole is taken out of the ring.
  const uint8_t* const base = fifo_.base();
  while (read_ != end) {
    const uint8_t* p = base + offset_;
    const uint32_t contiguous =
        static_cast<uint32_t>(std::min<uint64_t>(end - read_, fifo_.size() - offset_));
    const uint8_t opcode = p[0];
    if (opcode == TEVTEST_CMD_LOAD_BP && contiguous >= 5) {  // most of the stream
      Consume(5);
      LoadBp(Be32(p + 1));
    } else if (opcode == TEVTEST_CMD_NOP) {
      // A run of NOPs (every flush sends 32) is passed over in one step.
      uint32_t nops = 1;
      for (uint64_t word; nops + 8 <= contiguous; nops += 8) {
        std::memcpy(&word, p + nops, 8);
        if (word != 0) break;
      }
      while (nops < contiguous && p[nops] == TEVTEST_CMD_NOP) ++nops;
      Consume(nops);
    } else {
      size_t header = 0;
      const size_t length = PacketLength(p, contiguous, header);
      if (length == 0 || length > contiguous) {
        packet_at_ = read_;
        packet_.assign(p, p + contiguous);
        Consume(contiguous);
        return;
      }
      const uint64_t at = read_;
      Consume(static_cast<uint32_t>(length));
      Execute(p, length, at);
    }
    if (read_ - released_ >= kReleaseChunk) {
      fifo_.Release(read_);
      released_ = read_;
    }
  }
}

void CommandProcessor::Assemble(uint64_t end) {
  while (read_ != end) {
    size_t header = 0;
    size_t length = PacketLength(packet_.data(), packet_.size(), header);
    const size_t want = length != 0 ? length : header;
    if (packet_.size() < want) {
      const uint8_t* p = fifo_.base() + offset_;
      const uint32_t n = static_cast<uint32_t>(
          std::min<uint64_t>({want - packet_.size(), end - read_, fifo_.size() - offset_}));
      packet_.insert(packet_.end(), p, p + n);
      Consume(n);
      // Large packets hand their space back as they go, so that the writer can send the rest.
      if (read_ - released_ >= kReleaseChunk) {
        fifo_.Release(read_);
        released_ = read_;
      }
      if (length == 0) length = PacketLength(packet_.data(), packet_.size(), header);
    }
    if (length != 0 && packet_.size() == length) {
      Execute(packet_.data(), length, packet_at_);
      packet_.clear();
      return;
    }
  }
}

unsigned CommandProcessor::VertexStride(unsigned vat) {
  if (!strides_known_[vat]) {
    strides_[vat] =
        tevtest_vertex_size(state_.cp[TEVTEST_CP_VCD_LO], state_.cp[TEVTEST_CP_VCD_HI],
                            state_.cp[TEVTEST_CP_VAT_A + vat], state_.cp[TEVTEST_CP_VAT_B + vat],
                            state_.cp[TEVTEST_CP_VAT_C + vat]);
    strides_known_[vat] = true;
  }
  return strides_[vat];
}

size_t CommandProcessor::PacketLength(const uint8_t* p, size_t n, size_t& header) {
  const uint8_t opcode = p[0];
  if (opcode == TEVTEST_CMD_LOAD_XF) {  // count - 1 and first address, then the values
    header = 5;
    return n < header ? 0 : 5 + 4 * (size_t{Be16(p + 1)} + 1);
  }
  if (tevtest_cmd_is_draw(opcode)) {  // vertex count, then the vertices
    header = 3;
    return n < header ? 0 : 3 + size_t{Be16(p + 1)} * VertexStride(opcode & 7u);
  }
  const unsigned fixed = tevtest_cmd_head_length(opcode);
  return fixed != 0 ? fixed : 1;  // unknown opcodes are skipped alone
}

void CommandProcessor::Execute(const uint8_t* p, size_t length, uint64_t at) {
  const uint8_t opcode = p[0];
  switch (opcode) {
    case TEVTEST_CMD_NOP:
    case TEVTEST_CMD_INVALIDATE_VERTEX_CACHE:  // no cache modelled
      return;
    case TEVTEST_CMD_LOAD_CP: {
      const uint32_t value = Be32(p + 2);
      // Loads that change nothing (the toolkit reloads its vertex format for every quad)
      // keep the strides.
      if (state_.cp[p[1]] != value)
        std::fill(std::begin(strides_known_), std::end(strides_known_), false);
      state_.cp[p[1]] = value;
      return;
    }
    case TEVTEST_CMD_LOAD_XF:
      LoadXf(p);
      return;
    case TEVTEST_CMD_LOAD_XF_INDEXED_A:
    case TEVTEST_CMD_LOAD_XF_INDEXED_B:
    case TEVTEST_CMD_LOAD_XF_INDEXED_C:
    case TEVTEST_CMD_LOAD_XF_INDEXED_D:  // not modelled
    case TEVTEST_CMD_CALL_DISPLAY_LIST:  // not modelled
      return;
    case TEVTEST_CMD_LOAD_BP:
      LoadBp(Be32(p + 1));
      return;
    default:
      if (tevtest_cmd_is_draw(opcode)) {
        pipeline_.Draw(state_, opcode, Be16(p + 1), p + 3, length - 3);
        Bump(counters_.draws, 1);
        return;
      }
      ReportUnknown(opcode, at % fifo_.size());
      return;
  }
}

void CommandProcessor::LoadXf(const uint8_t* p) {
  const uint32_t header = Be32(p + 1);
  const uint32_t count = (header >> 16) + 1;
  const uint32_t first = header & 0xFFFF;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t address = first + i;
    const uint32_t value = Be32(p + 5 + 4 * i);
    if (address < state_.xf_mem.size())
      state_.xf_mem[address] = value;
    else if (address >= TEVTEST_XF_REGISTER_FIRST &&
             address < TEVTEST_XF_REGISTER_FIRST + state_.xf_regs.size())
      state_.xf_regs[address - TEVTEST_XF_REGISTER_FIRST] = value;
  }
}

void CommandProcessor::ReportUnknown(uint8_t opcode, uint64_t ring_offset) {
  Bump(counters_.unknown_bytes, 1);
  const uint64_t n = counters_.unknown_bytes.load(std::memory_order_relaxed);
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

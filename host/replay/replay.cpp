#include "replay.h"

#include <sys/mman.h>

#include <atomic>
#include <deque>
#include <optional>

namespace tevreplay {
namespace {

using tevcapture::CaptureReader;
using tevcapture::Record;
using tevcapture::RecordKind;

// Main memory for the GPU: zero pages, taken from the system only where touched.
class Memory {
 public:
  explicit Memory(uint32_t size) : size_(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    bytes_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~Memory() {
    if (bytes_) munmap(bytes_, size_);
  }
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  uint8_t* bytes() const { return bytes_; }
  uint32_t size() const { return size_; }

 private:
  uint8_t* bytes_;
  uint32_t size_;
};

struct Raised {
  std::atomic<uint64_t> finish{0};
  std::atomic<uint64_t> token{0};
};

void CountRaised(void* context, uint32_t lines) {
  Raised* r = static_cast<Raised*>(context);
  if (lines & TEVTEST_GPU_LINE_PE_FINISH) r->finish.fetch_add(1, std::memory_order_relaxed);
  if (lines & TEVTEST_GPU_LINE_PE_TOKEN) r->token.fetch_add(1, std::memory_order_relaxed);
}

class Replayer {
 public:
  Replayer(CaptureReader& capture, const tevtest_gpu_module* module, const ReplayOptions& options)
      : capture_(capture),
        module_(module),
        options_(options),
        memory_(capture.header().memory_size),
        walker_([this](uint8_t address, uint64_t position) {
          if (address == 0x52) triggers_.push_back(position);
        }) {}

  ReplayResult Run();

 private:
  bool ReadSegment();  // the records up to and including the next copy records
  void Play(const Record& r);
  void CheckCopy(const tevcapture::CopyImage& image);
  void CheckInterrupt(uint8_t lines);
  void CheckInterruptCounts();
  void Diverged(Divergence d);
  bool Stopped() const {
    return options_.max_divergences != 0 && result_.divergences >= options_.max_divergences;
  }

  CaptureReader& capture_;
  const tevtest_gpu_module* module_;
  ReplayOptions options_;
  Memory memory_;
  tevcapture::StreamWalker walker_;
  tevtest_gpu* gpu_ = nullptr;
  Raised raised_;
  uint64_t finish_expected_ = 0, token_expected_ = 0;
  std::deque<uint64_t> triggers_;  // positions of copy triggers not yet matched with records
  std::vector<Record> segment_;
  std::optional<Record> carry_;  // read past the end of the last segment
  bool ended_ = false;
  ReplayResult result_;
};

bool Replayer::ReadSegment() {
  segment_.clear();
  bool copies = false;
  for (;;) {
    Record r;
    if (carry_) {
      r = std::move(*carry_);
      carry_.reset();
    } else if (!capture_.Next(r)) {
      ended_ = true;
      return !segment_.empty();
    }
    const bool copy = r.kind == RecordKind::kCopy;
    if (copies && !copy) {
      carry_ = std::move(r);
      return true;
    }
    copies = copies || copy;
    segment_.push_back(std::move(r));
  }
}

ReplayResult Replayer::Run() {
  if (memory_.bytes() == nullptr) {
    result_.error = "cannot map the GPU's main memory";
    return result_;
  }
  tevtest_gpu_host host{};
  host.size = sizeof host;
  host.context = &raised_;
  host.memory = memory_.bytes();
  host.memory_size = memory_.size();
  host.raise_interrupt = CountRaised;
  gpu_ = module_->create(&host);
  if (gpu_ == nullptr) {
    result_.error = std::string("the ") + module_->name + " could not be created";
    return result_;
  }
  while (!Stopped() && ReadSegment()) {
    // A GPU that writes nothing over a copy's destination must not find the right bytes there.
    for (const Record& r : segment_) {
      if (r.kind != RecordKind::kCopy) continue;
      const uint64_t end = uint64_t{r.copy.physical} + r.copy.length;
      if (end <= memory_.size()) r.copy.WriteTo(memory_.bytes() + r.copy.physical, true);
    }
    for (const Record& r : segment_) {
      if (Stopped()) break;
      Play(r);
    }
  }
  if (!Stopped()) CheckInterruptCounts();
  result_.stopped = Stopped();
  if (!capture_.ok()) result_.error = capture_.error();
  result_.truncated = capture_.truncated();
  module_->sync(gpu_);
  module_->destroy(gpu_);
  return result_;
}

void Replayer::Play(const Record& r) {
  switch (r.kind) {
    case RecordKind::kFifo:
      walker_.Feed(r.fifo.data(), r.fifo.size());
      module_->write_fifo(gpu_, r.fifo.data(), static_cast<uint32_t>(r.fifo.size()));
      result_.stream_bytes += r.fifo.size();
      return;
    case RecordKind::kFifoBlock:
      module_->set_fifo(gpu_, r.base, r.size);
      return;
    case RecordKind::kPeWrite:
      module_->sync(gpu_);
      module_->write_pe(gpu_, r.index, r.value);
      ++result_.pe_writes;
      return;
    case RecordKind::kPeRead: {
      module_->sync(gpu_);
      ++result_.pe_reads;
      const uint16_t got = module_->read_pe(gpu_, r.index);
      if (got == r.value) return;
      ++result_.pe_reads_diverged;
      Divergence d;
      d.kind = Divergence::Kind::kPeRead;
      d.index = r.index;
      d.expected_value = r.value;
      d.got_value = got;
      Diverged(d);
      return;
    }
    case RecordKind::kInterrupt:
      CheckInterrupt(r.lines);
      return;
    case RecordKind::kCopy:
      CheckCopy(r.copy);
      return;
    case RecordKind::kGpuName:
      result_.recorded_gpu = r.name;
      return;
    case RecordKind::kEnd:
      if (r.total_stream_bytes != result_.stream_bytes || r.total_copies != result_.copies)
        result_.error = "the capture's totals do not match its records";
      return;
  }
}

void Replayer::CheckCopy(const tevcapture::CopyImage& image) {
  module_->sync(gpu_);
  ++result_.copies;
  Divergence d;
  d.kind = Divergence::Kind::kCopy;
  d.copy_number = result_.copies;
  if (!triggers_.empty()) {
    d.trigger_position = triggers_.front();
    triggers_.pop_front();
  }
  d.physical = image.physical;
  d.length = image.length;
  if (uint64_t{image.physical} + image.length > memory_.size()) {
    d.offset = 0;
    d.bytes_differing = image.length;
    ++result_.copies_diverged;
    Diverged(d);
    return;
  }
  const uint8_t* at = memory_.bytes() + image.physical;
  const uint32_t first = image.FirstDifference(at);
  if (first == image.length) return;
  ++result_.copies_diverged;
  d.offset = first;
  d.expected = image.At(first);
  d.got = at[first];
  for (uint32_t i = first; i < image.length; ++i) d.bytes_differing += at[i] != image.At(i);
  Diverged(d);
}

void Replayer::CheckInterrupt(uint8_t lines) {
  module_->sync(gpu_);
  ++result_.interrupts;
  // Counted cumulatively: a GPU that is behind by one interrupt diverges at every record
  // until it catches up.
  bool missing = false;
  if (lines & TEVTEST_GPU_LINE_PE_FINISH)
    missing |= raised_.finish.load(std::memory_order_relaxed) < ++finish_expected_;
  if (lines & TEVTEST_GPU_LINE_PE_TOKEN)
    missing |= raised_.token.load(std::memory_order_relaxed) < ++token_expected_;
  if (!missing) return;
  ++result_.interrupts_missing;
  Divergence d;
  d.kind = Divergence::Kind::kInterrupt;
  d.lines = lines;
  Diverged(d);
}

void Replayer::CheckInterruptCounts() {
  module_->sync(gpu_);
  const uint64_t finish = raised_.finish.load(std::memory_order_relaxed);
  if (finish <= finish_expected_) return;  // fewer: each missing one has been reported
  Divergence d;
  d.kind = Divergence::Kind::kInterruptCount;
  d.lines = TEVTEST_GPU_LINE_PE_FINISH;
  d.raised = finish;
  d.recorded = finish_expected_;
  Diverged(d);
}

void Replayer::Diverged(Divergence d) {
  ++result_.divergences;
  d.stream_position = walker_.position();
  d.registers = walker_.registers();
  if (result_.kept.size() < kKeptDivergences) result_.kept.push_back(std::move(d));
}

}  // namespace

ReplayResult Replay(CaptureReader& capture, const tevtest_gpu_module* gpu,
                    const ReplayOptions& options) {
  return Replayer(capture, gpu, options).Run();
}

}  // namespace tevreplay

#include "replay.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <utility>

#include <tevtest/registers.h>

namespace tevreplay {
namespace {

using tevcapture::CaptureReader;
using tevcapture::Record;
using tevcapture::RecordKind;

// Copy triggers kept while their copy records have not come: a stream full of triggers and no
// copies must not grow replay's memory. A copy whose trigger was not kept is named without it.
constexpr size_t kMaxPendingTriggers = size_t{1} << 16;
// How long an own-thread GPU's raise may come after its sync has returned.
constexpr std::chrono::milliseconds kLateRaiseWait{250};

// Main memory for the GPU: zero pages, taken from the system only where touched.
class Memory {
 public:
  explicit Memory(uint32_t size) : size_(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    bytes_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~Memory() {
    if (bytes_ && !kept_) munmap(bytes_, size_);
  }
  // Left mapped until the process ends: a GPU's own thread that outlives destroy, against the
  // rules, then writes into memory that is still there instead of ending replay before it
  // has said its result.
  void KeepMapped() { kept_ = true; }
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  uint8_t* bytes() const { return bytes_; }
  uint32_t size() const { return size_; }

 private:
  uint8_t* bytes_;
  uint32_t size_;
  bool kept_ = false;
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

// Every call replay makes into the module under test, in one place.
class ModuleCalls {
 public:
  explicit ModuleCalls(const tevtest_gpu_module* module) : m_(module) {}
  ~ModuleCalls() { Destroy(); }
  ModuleCalls(const ModuleCalls&) = delete;
  ModuleCalls& operator=(const ModuleCalls&) = delete;

  bool Create(const tevtest_gpu_host& host) {
    gpu_ = m_->create(&host);
    return gpu_ != nullptr;
  }
  void Destroy() {
    if (gpu_ == nullptr) return;
    m_->sync(gpu_);
    m_->destroy(gpu_);
    gpu_ = nullptr;
  }
  void SetFifo(uint32_t base, uint32_t size) { m_->set_fifo(gpu_, base, size); }
  // The bytes are the GPU's only during the call: they are overwritten as soon as it returns,
  // so that a GPU that reads them later diverges.
  void WriteFifo(std::vector<uint8_t>& bytes) {
    m_->write_fifo(gpu_, bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::fill(bytes.begin(), bytes.end(), uint8_t{0xFF});
  }
  void Sync() { m_->sync(gpu_); }
  uint32_t Threading() { return m_->threading(gpu_); }
  uint16_t ReadPe(uint32_t index) { return m_->read_pe(gpu_, index); }
  void WritePe(uint32_t index, uint16_t value) { m_->write_pe(gpu_, index, value); }

 private:
  const tevtest_gpu_module* m_;
  tevtest_gpu* gpu_ = nullptr;
};

std::string ModuleName(const tevtest_gpu_module* module) {
  return module->name != nullptr && *module->name != '\0' ? module->name : "unnamed GPU";
}

class Replayer {
 public:
  Replayer(const std::string& path, const tevtest_gpu_module* module, const ReplayOptions& options)
      : capture_(path),
        ahead_(path),
        module_(module),
        gpu_(module),
        options_(options),
        memory_(capture_.ok() ? capture_.header().memory_size : 0),
        walker_([this](uint8_t address, uint64_t position) {
          if (address == TEVTEST_BP_COPY_TRIGGER) Triggered(position);
        }) {}

  ReplayResult Run();

 private:
  void PrepareCopies();
  void Triggered(uint64_t position);
  uint64_t TriggerOf(uint64_t copy_index);
  void Play(Record& r);  // a FIFO record's bytes are overwritten once the GPU has had them
  void CheckPeRead(const Record& r);
  void CheckCopy(const tevcapture::CopyImage& image);
  void CheckInterrupt(uint8_t lines);
  void CheckInterruptCount(uint8_t line, uint64_t raised, uint64_t recorded);
  void CheckTotals(const Record& end);
  void FollowText(const std::string& text);
  void ReadRestAfterStop();
  void Diverged(Divergence d);
  bool Stopped() const {
    return options_.max_divergences != 0 && result_.divergences >= options_.max_divergences;
  }

  CaptureReader capture_;
  CaptureReader ahead_;  // runs ahead to the next copies, to fill their destinations
  const tevtest_gpu_module* module_;
  ModuleCalls gpu_;
  ReplayOptions options_;
  Memory memory_;
  tevcapture::StreamWalker walker_;
  RunFollower follower_;
  Raised raised_;
  uint64_t finish_expected_ = 0, token_expected_ = 0;
  bool own_thread_ = false;
  bool late_raise_wait_ = true;  // until a late raise has not come in time once
  uint64_t prepared_ = 0;  // copies whose destinations have been filled
  bool ahead_done_ = false;
  uint64_t triggers_seen_ = 0;
  std::deque<std::pair<uint64_t, uint64_t>> triggers_;  // (index, stream position) not yet matched
  ReplayResult result_;
};

ReplayResult Replayer::Run() {
  ahead_.SkipChecksum();  // capture_ checks the same bytes
  if (!capture_.ok()) {
    result_.error = capture_.error();
    return result_;
  }
  result_.opened = true;
  result_.header = capture_.header();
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
  if (!gpu_.Create(host)) {
    result_.error = "the " + ModuleName(module_) + " could not be created";
    return result_;
  }
  own_thread_ = gpu_.Threading() == TEVTEST_GPU_OWN_THREAD;
  Record r;
  while (!Stopped() && capture_.Next(r)) {
    if (result_.copies == prepared_) PrepareCopies();
    Play(r);
  }
  if (!Stopped() && capture_.ok() && !capture_.truncated()) {
    gpu_.Sync();
    CheckInterruptCount(TEVTEST_GPU_LINE_PE_FINISH, raised_.finish.load(), finish_expected_);
    CheckInterruptCount(TEVTEST_GPU_LINE_PE_TOKEN, raised_.token.load(), token_expected_);
  }
  result_.stopped = Stopped();
  gpu_.Destroy();
  if (own_thread_) memory_.KeepMapped();
  if (result_.stopped) ReadRestAfterStop();
  if (!capture_.ok()) result_.error = capture_.error();
  result_.truncated = capture_.truncated();
  result_.checked = capture_.checked();
  return result_;
}

// Once replay has stopped, the rest of the capture is read: for its checksum (a divergence
// that damage to the capture made is damage, not the GPU's), and for the text after the
// divergences kept, which places them in the run.
void Replayer::ReadRestAfterStop() {
  Record r;
  while (capture_.Next(r))
    if (r.kind == RecordKind::kConsoleText) FollowText(r.text);
}

// A GPU that writes nothing over a copy's destination must not find the right bytes there:
// before the stream that leads to the next copy records (one or more in a row) is played,
// their destinations get the inverse of what they record.
void Replayer::PrepareCopies() {
  if (ahead_done_) return;
  Record r;
  bool found = false;
  while (ahead_.Next(r)) {
    if (r.kind != RecordKind::kCopy) {
      if (found) return;
      continue;
    }
    found = true;
    ++prepared_;
    if (r.copy.length != 0) r.copy.WriteTo(memory_.bytes() + r.copy.physical, true);
  }
  ahead_done_ = true;
}

void Replayer::Triggered(uint64_t position) {
  if (triggers_.size() < kMaxPendingTriggers) triggers_.emplace_back(triggers_seen_, position);
  ++triggers_seen_;
}

uint64_t Replayer::TriggerOf(uint64_t copy_index) {
  while (!triggers_.empty() && triggers_.front().first < copy_index) triggers_.pop_front();
  if (triggers_.empty() || triggers_.front().first != copy_index) return 0;
  const uint64_t position = triggers_.front().second;
  triggers_.pop_front();
  return position;
}

void Replayer::Play(Record& r) {
  switch (r.kind) {
    case RecordKind::kFifo:
      walker_.Feed(r.fifo.data(), r.fifo.size());
      result_.stream_bytes += r.fifo.size();
      gpu_.WriteFifo(r.fifo);
      return;
    case RecordKind::kFifoBlock:
      gpu_.SetFifo(r.base, r.size);
      return;
    case RecordKind::kPeWrite:
      gpu_.Sync();
      gpu_.WritePe(r.index, r.value);
      ++result_.pe_writes;
      return;
    case RecordKind::kPeRead:
      CheckPeRead(r);
      return;
    case RecordKind::kInterrupt:
      CheckInterrupt(r.lines);
      return;
    case RecordKind::kCopy:
      CheckCopy(r.copy);
      return;
    case RecordKind::kGpuName:
      result_.recorded_gpu = r.name;
      return;
    case RecordKind::kConsoleText:
      FollowText(r.text);
      return;
    case RecordKind::kEnd:
      CheckTotals(r);
      return;
  }
}

void Replayer::CheckPeRead(const Record& r) {
  gpu_.Sync();
  ++result_.pe_reads;
  const uint16_t got = gpu_.ReadPe(r.index);
  if (got == r.value) return;
  ++result_.pe_reads_diverged;
  Divergence d;
  d.kind = Divergence::Kind::kPeRead;
  d.index = r.index;
  d.expected_value = r.value;
  d.got_value = got;
  Diverged(std::move(d));
}

void Replayer::CheckCopy(const tevcapture::CopyImage& image) {
  gpu_.Sync();
  const uint64_t index = result_.copies++;
  const uint64_t trigger = TriggerOf(index);
  if (image.length == 0) return;  // the copy's destination lay outside main memory
  const uint8_t* at = memory_.bytes() + image.physical;  // inside: the reader checks
  const uint32_t first = image.FirstDifference(at);
  if (first == image.length) return;
  ++result_.copies_diverged;
  Divergence d;
  d.kind = Divergence::Kind::kCopy;
  d.copy_number = index + 1;
  d.trigger_position = trigger;
  d.physical = image.physical;
  d.length = image.length;
  d.offset = first;
  d.expected = image.At(first);
  d.got = at[first];
  d.untouched = first == 0;
  for (uint32_t i = first; i < image.length; ++i) {
    d.bytes_differing += at[i] != image.At(i);
    d.untouched = d.untouched && at[i] == static_cast<uint8_t>(~image.At(i));
  }
  Diverged(std::move(d));
}

void Replayer::CheckInterrupt(uint8_t lines) {
  gpu_.Sync();
  ++result_.interrupts;
  // Counted cumulatively: a GPU that is behind by one interrupt diverges at every record
  // until it catches up.
  if (lines & TEVTEST_GPU_LINE_PE_FINISH) ++finish_expected_;
  if (lines & TEVTEST_GPU_LINE_PE_TOKEN) ++token_expected_;
  const auto missing = [&] {
    return raised_.finish.load(std::memory_order_acquire) < finish_expected_ ||
           raised_.token.load(std::memory_order_acquire) < token_expected_;
  };
  if (!missing()) return;
  // A GPU of its own thread may raise just after its sync has returned (its thread marks the
  // work done, then raises): it gets a moment, until once it lets the moment pass.
  if (own_thread_ && late_raise_wait_) {
    const auto until = std::chrono::steady_clock::now() + kLateRaiseWait;
    while (missing() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    late_raise_wait_ = !missing();
    if (late_raise_wait_) return;
  }
  ++result_.interrupts_missing;
  Divergence d;
  d.kind = Divergence::Kind::kInterrupt;
  d.lines = lines;
  Diverged(std::move(d));
}

// At the end: a line raised more often than recorded (fewer: each missing one was reported).
void Replayer::CheckInterruptCount(uint8_t line, uint64_t raised, uint64_t recorded) {
  if (raised <= recorded || Stopped()) return;
  ++result_.interrupt_counts_diverged;
  Divergence d;
  d.kind = Divergence::Kind::kInterruptCount;
  d.lines = line;
  d.raised = raised;
  d.recorded = recorded;
  Diverged(std::move(d));
}

void Replayer::CheckTotals(const Record& end) {
  if (end.total_stream_bytes != result_.stream_bytes || end.total_copies != result_.copies ||
      end.total_interrupts != result_.interrupts)
    result_.error = "damaged capture: the totals of its end record do not match its records";
}

void Replayer::FollowText(const std::string& text) {
  for (const RunEvent& e : follower_.Feed(text))
    for (Divergence& d : result_.kept) Complete(d.place, e);
}

void Replayer::Diverged(Divergence d) {
  ++result_.divergences;
  d.stream_position = walker_.position();
  d.registers = walker_.registers();
  if (capture_.header().version >= 2) d.place = follower_.Here();
  if (result_.kept.size() < kKeptDivergences) result_.kept.push_back(std::move(d));
}

}  // namespace

int ExitStatus(const ReplayResult& r) {
  if (!r.error.empty()) return 2;
  if (r.divergences != 0) return 1;
  return r.truncated ? 3 : 0;
}

ReplayResult Replay(const std::string& capture_path, const tevtest_gpu_module* gpu,
                    const ReplayOptions& options) {
  return Replayer(capture_path, gpu, options).Run();
}

}  // namespace tevreplay

/*
 * Puts a recorder in front of an inner GPU: module calls are forwarded to it, and those that carry
 * stream data, register traffic or interrupts are also written to a capture. Stream bytes go to
 * the capture, then to a walker that queues copy destinations, then to the inner GPU; once a
 * draw-done request has followed queued copies, the inner GPU is synced and the copied memory is
 * recorded. Interrupts travel the other way, through the recorder to the outer host. One mutex
 * orders the capture writes and is not held during calls into the inner GPU or the host.
 */
#include "recorder.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <tevtest/registers.h>

#include "capture_writer.h"
#include "stream_walker.h"

namespace tevcapture {
namespace {

struct Recorder {
  const tevtest_gpu_module* inner = nullptr;
  tevtest_gpu* inner_gpu = nullptr;
  tevtest_gpu_host outer{};  // the host the recorder serves
  tevtest_gpu_host host{};   // what the inner GPU is given

  std::mutex lock;  // guards everything below: events come from several threads
  std::unique_ptr<CaptureWriter> writer;
  bool failed_said = false;
  bool finished = false;

  // Written on the CPU thread only (write_fifo).
  std::unique_ptr<StreamWalker> walker;
  std::vector<CopyRegion> pending;  // copies asked for and not yet recorded
  size_t ready = 0;                 // of those, the ones a draw-done request has followed

  // Call with the lock held. Gives null before the writer exists, after finishing and once writing
  // has failed, so callers skip recording but still forward; the first call that sees a failure
  // prints it.
  CaptureWriter* Writer() {
    if (finished || !writer) return nullptr;
    if (!writer->ok()) {
      if (!failed_said)
        std::fprintf(stderr, "tevtest: capture stopped: %s\n", writer->error().c_str());
      failed_said = true;
      return nullptr;
    }
    return writer.get();
  }
};

Recorder* From(tevtest_gpu* gpu) { return reinterpret_cast<Recorder*>(gpu); }
tevtest_gpu* AsGpu(Recorder* r) { return reinterpret_cast<tevtest_gpu*>(r); }

void RaiseFromInner(void* context, uint32_t lines) {
  Recorder* r = static_cast<Recorder*>(context);
  {
    std::lock_guard<std::mutex> guard(r->lock);
    if (CaptureWriter* w = r->Writer()) w->Interrupt(static_cast<uint8_t>(lines));
  }
  // The lock is released by now, so a handler that reads or writes a PE register through the
  // recorder does not block on it.
  if (r->outer.raise_interrupt) r->outer.raise_interrupt(r->outer.context, lines);
}

tevtest_gpu* Create(const tevtest_gpu_host*) { return nullptr; }  // see CreateRecording

void Destroy(tevtest_gpu* gpu) {
  Recorder* r = From(gpu);
  // Finishing syncs the inner GPU, so it comes before that GPU is destroyed; the Recorder goes
  // last because the inner GPU was given its address as callback context.
  FinishRecording(gpu);
  r->inner->destroy(r->inner_gpu);
  delete r;
}

uint32_t Threading(const tevtest_gpu* gpu) {
  const Recorder* r = reinterpret_cast<const Recorder*>(gpu);
  return r->inner->threading(r->inner_gpu);
}

void SetFifo(tevtest_gpu* gpu, uint32_t base, uint32_t size) {
  Recorder* r = From(gpu);
  {
    std::lock_guard<std::mutex> guard(r->lock);
    if (CaptureWriter* w = r->Writer()) w->FifoBlock(base, size);
  }
  r->inner->set_fifo(r->inner_gpu, base, size);
}

void RecordReadyCopies(Recorder* r) {
  // Everything up to the draw-done request is done once the GPU has caught up.
  r->inner->sync(r->inner_gpu);
  // Taken only after the sync: the inner GPU may raise an interrupt while it catches up, and
  // RaiseFromInner needs this lock.
  std::lock_guard<std::mutex> guard(r->lock);
  CaptureWriter* w = r->Writer();
  for (size_t i = 0; i < r->ready && w != nullptr; ++i) {
    const CopyRegion c = r->pending[i];
    // The sum is 64-bit so that it cannot wrap before the clamp. With memory_size 0x1000, a copy
    // at 0xFC0 of 0x80 bytes ends at 0x1000 and is recorded as 0x40 bytes; one starting past the
    // end gets length 0.
    const uint64_t end = std::min<uint64_t>(uint64_t{c.physical} + c.length, r->outer.memory_size);
    const uint32_t length = end > c.physical ? static_cast<uint32_t>(end - c.physical) : 0;
    w->Copy(c.physical, r->outer.memory + c.physical, length);
  }
  // Dropped even without a writer, so these entries do not pile up once recording has stopped.
  // Copies after the last draw-done stay: copy, copy, draw-done, copy leaves one entry.
  r->pending.erase(r->pending.begin(), r->pending.begin() + static_cast<std::ptrdiff_t>(r->ready));
  r->ready = 0;
}

void WriteFifo(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
  Recorder* r = From(gpu);
  {
    std::lock_guard<std::mutex> guard(r->lock);
    if (CaptureWriter* w = r->Writer()) w->Fifo(bytes, size);
  }
  r->walker->Feed(bytes, size);
  r->inner->write_fifo(r->inner_gpu, bytes, size);
  if (r->ready != 0) RecordReadyCopies(r);
}

void Sync(tevtest_gpu* gpu) {
  Recorder* r = From(gpu);
  r->inner->sync(r->inner_gpu);
}

uint16_t ReadPe(tevtest_gpu* gpu, uint32_t index) {
  Recorder* r = From(gpu);
  const uint16_t value = r->inner->read_pe(r->inner_gpu, index);
  std::lock_guard<std::mutex> guard(r->lock);
  if (CaptureWriter* w = r->Writer()) w->PeRead(static_cast<uint8_t>(index), value);
  return value;
}

void WritePe(tevtest_gpu* gpu, uint32_t index, uint16_t value) {
  Recorder* r = From(gpu);
  {
    std::lock_guard<std::mutex> guard(r->lock);
    if (CaptureWriter* w = r->Writer()) w->PeWrite(static_cast<uint8_t>(index), value);
  }
  r->inner->write_pe(r->inner_gpu, index, value);
}

uint32_t InterruptLines(tevtest_gpu* gpu) {
  Recorder* r = From(gpu);
  return r->inner->interrupt_lines(r->inner_gpu);
}

int ReadRegister(tevtest_gpu* gpu, uint32_t space, uint32_t address, uint32_t* value) {
  Recorder* r = From(gpu);
  // This entry is optional in the inner module; without it the recorder answers 0 and leaves the
  // value untouched.
  if (r->inner->read_register == nullptr) return 0;
  return r->inner->read_register(r->inner_gpu, space, address, value);
}

int WaitingInsidePacket(tevtest_gpu* gpu, uint8_t* opcode, uint32_t* fifo_offset) {
  Recorder* r = From(gpu);
  if (r->inner->waiting_inside_packet == nullptr) return 0;
  return r->inner->waiting_inside_packet(r->inner_gpu, opcode, fifo_offset);
}

constexpr tevtest_gpu_module kRecorderModule = {
    TEVTEST_GPU_ABI_VERSION, sizeof(tevtest_gpu_module), "recorder",
    Create,  Destroy,        Threading,
    SetFifo, WriteFifo,      Sync,
    ReadPe,  WritePe,        InterruptLines,
    ReadRegister, WaitingInsidePacket,
};

}  // namespace

Recording CreateRecording(const tevtest_gpu_module* inner, const tevtest_gpu_host& host,
                          const RecorderOptions& options, std::string& error) {
  auto r = std::make_unique<Recorder>();
  r->inner = inner;
  r->outer = host;
  r->host = host;
  r->host.context = r.get();
  r->host.raise_interrupt = RaiseFromInner;

  Recorder* raw = r.get();
  // The observer runs after the register is updated, so CopyDestination sees this trigger. A
  // draw-done marks everything queued so far; with nothing queued, ready stays 0 and no sync
  // follows.
  r->walker = std::make_unique<StreamWalker>([raw](uint8_t address, uint64_t) {
    if (address == TEVTEST_BP_COPY_TRIGGER)
      raw->pending.push_back(CopyDestination(raw->walker->registers()));
    else if (address == TEVTEST_BP_DRAW_DONE)
      raw->ready = raw->pending.size();
  });

  // Created before the writer because the capture header holds its threading value; an interrupt
  // raised meanwhile finds no writer and is only forwarded.
  r->inner_gpu = inner->create(&r->host);
  if (r->inner_gpu == nullptr) {
    error = std::string("the ") + inner->name + " could not be created";
    return {};
  }
  CaptureHeader header;
  header.flags = options.compress ? kFlagZstd : 0;
  header.memory_size = host.memory_size;
  header.threading = inner->threading(r->inner_gpu);
  r->writer = std::make_unique<CaptureWriter>(options.path, header);
  if (!r->writer->ok()) {
    error = r->writer->error();
    // Recorder has no destructor that does this, so the inner GPU is destroyed by hand before r is
    // freed.
    inner->destroy(r->inner_gpu);
    return {};
  }
  r->writer->GpuName(inner->name ? inner->name : "");
  return {&kRecorderModule, AsGpu(r.release())};
}

void RecordConsoleText(tevtest_gpu* gpu, const char* text, size_t size) {
  Recorder* r = From(gpu);
  std::lock_guard<std::mutex> guard(r->lock);
  if (CaptureWriter* w = r->Writer()) w->ConsoleText(std::string_view(text, size));
}

bool FinishRecording(tevtest_gpu* gpu) {
  Recorder* r = From(gpu);
  r->inner->sync(r->inner_gpu);
  std::lock_guard<std::mutex> guard(r->lock);
  if (r->finished) return r->writer == nullptr || r->writer->ok();
  if (r->writer) {
    r->writer->Finish();
    if (!r->writer->ok() && !r->failed_said)
      std::fprintf(stderr, "tevtest: capture incomplete: %s\n", r->writer->error().c_str());
  }
  r->finished = true;
  return r->writer == nullptr || r->writer->ok();
}

}  // namespace tevcapture

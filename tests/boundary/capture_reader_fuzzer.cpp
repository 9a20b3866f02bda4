// libFuzzer entry for the capture reader: every input is a capture file, read record by
// record as replay reads it, its FIFO bytes fed to the stream walker (with the copy
// destinations the recorder works out at each copy trigger) and its console text to the run
// follower that places divergences.
//
// Checked on every input:
// - no crash, no access outside the reader's buffers, no undefined behaviour, no allocation
//   beyond what the input holds (the sanitizers; libFuzzer's -rss_limit_mb);
// - each record the reader gives lies inside the format's limits (capture_format.h): FIFO
//   records of at most 64 KiB, one FIFO block of whole bursts inside main memory, copies of
//   at most 8 MiB inside main memory whose runs and tail cover them exactly;
// - a copy's image written out compares equal to itself, and differs at its first byte when
//   written inverted;
// - the reader ends in exactly one way (end record, cut short, damaged) and then stays ended;
// - the place shown for a divergence is printable text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/stream_walker.h"
#include "replay/run_place.h"

namespace {

using tevcapture::CaptureReader;
using tevcapture::Record;
using tevcapture::RecordKind;

// Copies longer than this are checked by their runs only, not written out.
constexpr uint32_t kMaxWrittenCopy = uint32_t{1} << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckCopy(const tevcapture::CopyImage& c, uint32_t memory_size) {
  Check(c.length <= tevcapture::kMaxCopyBytes);
  Check(c.length == 0 || uint64_t{c.physical} + c.length <= memory_size);
  uint64_t covered = 0;
  for (const tevcapture::CopyImage::Run& run : c.runs) covered += uint64_t{run.count} * tevcapture::kBlockBytes;
  Check(covered + c.tail.size() == c.length);
  Check(c.tail.size() < tevcapture::kBlockBytes);
  if (c.length == 0 || c.length > kMaxWrittenCopy) return;
  std::vector<uint8_t> image(c.length);
  c.WriteTo(image.data(), false);
  Check(c.FirstDifference(image.data()) == c.length);
  Check(image[c.length - 1] == c.At(c.length - 1));
  c.WriteTo(image.data(), true);
  Check(c.FirstDifference(image.data()) == 0);
}

void CheckPrintable(const std::string& text) {
  for (unsigned char ch : text) Check(ch >= 0x20 && ch < 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen takes no empty buffer
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  CaptureReader reader(file, "input");
  if (!reader.ok()) return 0;
  const tevcapture::CaptureHeader& header = reader.header();
  Check(header.memory_size != 0 && header.memory_size % tevcapture::kMemoryUnit == 0 &&
        header.memory_size <= tevcapture::kMaxMemorySize);

  tevcapture::StreamWalker* walker_seen = nullptr;
  tevcapture::StreamWalker walker([&walker_seen](uint8_t address, uint64_t) {
    if (address == 0x52 && walker_seen != nullptr)
      (void)tevcapture::CopyDestination(walker_seen->registers());
  });
  walker_seen = &walker;
  tevreplay::RunFollower follower;
  std::vector<tevreplay::RunPlace> places;  // one taken at each copy, completed by later text

  Record r;
  bool ended = false, fifo_block = false;
  while (reader.Next(r)) {
    switch (r.kind) {
      case RecordKind::kFifo: {
        Check(r.fifo.size() <= tevcapture::kMaxFifoRecordBytes);
        const uint64_t before = walker.position();
        walker.Feed(r.fifo.data(), r.fifo.size());
        Check(walker.position() == before + r.fifo.size());
        break;
      }
      case RecordKind::kFifoBlock:
        Check(!fifo_block);
        fifo_block = true;
        Check(r.base % 32 == 0 && r.size % 32 == 0 && r.size >= 32);
        Check(uint64_t{r.base} + r.size <= header.memory_size);
        break;
      case RecordKind::kCopy:
        CheckCopy(r.copy, header.memory_size);
        if (places.size() < 16) places.push_back(follower.Here());
        break;
      case RecordKind::kConsoleText:
        Check(header.version >= 2);
        for (const tevreplay::RunEvent& e : follower.Feed(r.text))
          for (tevreplay::RunPlace& p : places) tevreplay::Complete(p, e);
        break;
      case RecordKind::kEnd:
        ended = true;
        break;
      default:
        break;
    }
  }
  Check(int{ended} + int{reader.truncated()} + int{!reader.ok()} == 1);
  Check(!reader.Next(r));
  for (const tevreplay::RunPlace& p : places) CheckPrintable(tevreplay::DescribePlace(p));
  return 0;
}

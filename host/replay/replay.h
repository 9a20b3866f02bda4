// Replay of a capture into a GPU module: the recorded command stream, FIFO block and PE
// register writes go in, with no program and no CPU; what the GPU writes and raises is
// compared with what the capture holds.
//
// Before the stream that leads to a recorded copy is fed, the copy's destination is filled
// with the inverse of the recorded bytes, so that a GPU that writes nothing there diverges
// everywhere. Each recorded interrupt must have been raised by the time the GPU has run the
// stream up to it, and each recorded PE read must give the recorded value.
//
// Records are played as they are read: a second reader of the same file runs ahead to the
// next copies to fill their destinations, so that what replay holds is its main memory (the
// size the capture declares) and a few records, whatever the length of the capture.
#pragma once

#include <tevtest/gpu_device.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/stream_walker.h"
#include "run_place.h"

namespace tevreplay {

struct Divergence {
  enum class Kind { kCopy, kInterrupt, kPeRead, kInterruptCount };
  Kind kind = Kind::kCopy;
  uint64_t stream_position = 0;  // stream bytes fed when it showed
  RunPlace place;                // where the program's run was then
  // kCopy: which copy record (from 1), where its trigger sits in the stream (0: not found),
  // the copy's destination, and its first differing byte.
  uint64_t copy_number = 0;
  uint64_t trigger_position = 0;
  uint32_t physical = 0;
  uint32_t length = 0;
  uint32_t offset = 0;
  uint8_t expected = 0, got = 0;
  uint32_t bytes_differing = 0;
  // Every byte still holds replay's fill (the recorded image inverted): the GPU wrote nothing.
  bool untouched = false;
  // kPeRead: register and values; kInterrupt: the line missing.
  uint8_t index = 0;
  uint16_t expected_value = 0, got_value = 0;
  uint8_t lines = 0;
  // kInterruptCount: raised against recorded, of the line in `lines`.
  uint64_t raised = 0, recorded = 0;
  tevcapture::StreamRegisters registers;  // the stream's registers at that point
};

struct ReplayOptions {
  // Stop after this many divergences; 0 counts them all (the first kKeptDivergences are kept).
  uint64_t max_divergences = 1;
};
inline constexpr size_t kKeptDivergences = 10;

struct ReplayResult {
  bool opened = false;               // the file was opened as a capture; header is valid
  tevcapture::CaptureHeader header;
  std::string recorded_gpu;          // the capture's GPU name record
  uint64_t stream_bytes = 0;
  uint64_t copies = 0, interrupts = 0, pe_reads = 0, pe_writes = 0;
  // Divergences by kind; they add up to `divergences`.
  uint64_t copies_diverged = 0, interrupts_missing = 0, interrupt_counts_diverged = 0,
           pe_reads_diverged = 0;
  uint64_t divergences = 0;
  std::vector<Divergence> kept;  // the first ones, in stream order
  bool stopped = false;          // stopped at max_divergences
  bool truncated = false;        // the capture was cut short; everything in it was replayed
  // Its checksum matched its body: false for a capture of a format version without one (or
  // cut short), whose damage cannot be told from the GPU's doing.
  bool checked = false;
  // The capture cannot be read or is damaged, or the GPU could not be created: one line.
  std::string error;
};

ReplayResult Replay(const std::string& capture_path, const tevtest_gpu_module* gpu,
                    const ReplayOptions& options);

// tevtest-replay's status when the module under test ends the process itself (in a call or on
// its own thread): neither agreement nor divergence.
inline constexpr int kModuleEndedStatus = 4;

// tevtest-replay's exit status for `result`: 2 an error (the capture cannot be read or is
// damaged, the GPU cannot be created), 1 a divergence, 3 a capture cut short, 0 agreement.
int ExitStatus(const ReplayResult& result);

// Lines describing one divergence, the first one a summary, the others the registers.
std::vector<std::string> DescribeDivergence(const Divergence& d);

}  // namespace tevreplay

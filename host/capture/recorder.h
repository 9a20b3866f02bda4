// The recording wrapper: a GPU behind the boundary that hands everything on to another GPU
// and writes what passes, in order, into a capture file (capture_format.h). It works with any
// module, host-driven or with its own thread.
//
// After each draw-done request that follows EFB copies, it waits for the GPU to finish
// (sync) and records main memory over each copy's destination. It cuts the command stream
// into packets itself (StreamWalker) to find those copies, so it needs nothing from the GPU
// beyond the boundary.
#pragma once

#include <tevtest/gpu_device.h>

#include <cstddef>
#include <string>

namespace tevcapture {

struct RecorderOptions {
  std::string path;
  bool compress = true;  // zstd over the body
};

struct Recording {
  const tevtest_gpu_module* module = nullptr;  // the recorder's table (its create is unused)
  tevtest_gpu* gpu = nullptr;                  // the recorder around the inner GPU
};

// Creates `inner`'s GPU for `host` behind a recorder writing `options.path`. On failure
// (the file cannot be created, the inner GPU cannot be created) returns an empty Recording
// and sets `error`.
Recording CreateRecording(const tevtest_gpu_module* inner, const tevtest_gpu_host& host,
                          const RecorderOptions& options, std::string& error);

// Records `size` bytes of text the program sent to its client, at the current place in the
// stream. Any thread; nothing once the recording is finished.
void RecordConsoleText(tevtest_gpu* recorder, const char* text, size_t size);

// Waits for the inner GPU, writes the end record and closes the file; the GPU keeps running
// without recording. Safe to call more than once; called by the recorder's destroy too.
// Returns whether the whole capture was written (a failure has been said on standard error).
bool FinishRecording(tevtest_gpu* recorder);

}  // namespace tevcapture

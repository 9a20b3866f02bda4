// One short run of a built program (Home pressed at the first controller scan, so the random
// phase ends after its first iteration), served to a TCP client, with the stand-in's records
// of the FIFO bytes and the memalign calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stream_words.h"

namespace program_test {

struct Allocation
{
  size_t alignment = 0;
  size_t size = 0;
  bool failed = false;
  uint32_t physical = 0;  // the block's physical address
};

struct ProgramRecording
{
  // Empty when the run went as a run must: it waited for a client, served it to the end and
  // exited with 0. Otherwise what went wrong.
  std::string problem;
  std::string console_text;  // everything the client received
  std::string standard_error;
  Bytes fifo;                           // every byte the GPU front end took, from GX_Init on
  std::vector<Allocation> allocations;  // every memalign call, in order
};

// Runs `program` with the entries of `extra_environment` added to the environment.
ProgramRecording RecordRun(const std::string& program,
                           const std::vector<std::string>& extra_environment = {});

}  // namespace program_test

// libFuzzer entry: the input chooses a whole run's transcript and edits to it (lines dropped,
// repeated, moved and altered). The client must not say "passed" where the strict reader of
// a passing run does not; whatever pieces the stream arrives in, it must say the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "verdict_mutations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tevclient::verdict_mutations;
  const std::string transcript = mutated_transcript(data, size);
  const bool passes = client_passes(transcript, size % 97 + 1);
  if (passes && !strict_reader_passes(transcript)) {
    std::fprintf(stderr, "the client passes a transcript that is not a passing run:\n%s\n",
                 transcript.c_str());
    std::abort();
  }
  if (passes != client_passes(transcript, 4096)) std::abort();
  return 0;
}

// Writes a zstd bomb for replay's memory benchmark (replay_memory.sh): a capture whose body
// is MIB mebibytes of FIFO records of NOPs, with no copy, and an end record.
//   capture_bomb FILE MIB
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture/capture_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: capture_bomb FILE MIB\n");
    return 2;
  }
  const unsigned long mib = std::strtoul(argv[2], nullptr, 10);
  tevcapture::CaptureHeader header;
  header.flags = tevcapture::kFlagZstd;
  header.memory_size = 64u << 20;
  tevcapture::CaptureWriter writer(argv[1], header);
  const std::vector<uint8_t> nops(1 << 20, 0x00);
  for (unsigned long i = 0; i < mib && writer.ok(); ++i) writer.Fifo(nops.data(), nops.size());
  writer.Finish();
  if (!writer.ok()) {
    std::fprintf(stderr, "capture_bomb: %s\n", writer.error().c_str());
    return 1;
  }
  return 0;
}

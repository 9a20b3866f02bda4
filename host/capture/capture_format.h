// The capture file: everything that crossed the GPU boundary during a run, in order.
//
//   offset  size  header (32 bytes, not compressed; integers little-endian)
//        0     8  magic "TEVTCAP\x1A"
//        8     2  format version: 3 (written); 2 (no checksum) and 1 (no checksum, no console
//                 text) are read too
//       10     2  header size (32)
//       12     4  flags: bit 0 set = the body is one zstd stream
//       16     4  bytes of main memory the GPU was given: a whole number of MiB, 1 to 128
//       20     4  how the recorded GPU ran: 0 host-driven, 1 on its own thread
//       24     8  zero
//
// The body is a sequence of records, each a kind byte and its fields (little-endian):
//
//   0x01 FIFO        u32 n, n bytes   the next command stream bytes handed to the GPU
//                                     (n at most 64 KiB)
//   0x02 FIFO block  u32 base, u32 size   the command FIFO's block (GX_Init): once, 32-byte
//                                         aligned, at least 32 bytes, inside main memory
//   0x03 PE read     u8 index, u16 value  a CPU read of a PE register and what it returned
//   0x04 PE write    u8 index, u16 value
//   0x05 interrupt   u8 lines             the GPU raised these lines (bit 0 token, 1 finish)
//   0x06 copy        u32 physical, u32 length, u32 runs, runs x (u32 count, 64 bytes),
//                    tail bytes           main memory over an EFB copy's destination after
//                                         the draw-done request that follows the copy: the
//                                         runs give count repeats of a 64-byte block each,
//                                         covering 64 x sum(count) bytes; the tail the
//                                         remaining length - 64 x sum(count) (< 64) bytes.
//                                         At most 8 MiB (more than any EFB copy covers), and
//                                         inside main memory unless the length is 0
//   0x07 GPU name    u16 n, n bytes       the recorded GPU module's name
//   0x08 console     u16 n, n bytes       text the program sent to its client (version 2)
//   0x7F end         u64 stream bytes, u64 copies, u64 interrupts   totals; the last record;
//                    then (version 3) u32 checksum: the CRC-32 (capture_checksum.h) of every
//                    body byte before it, the end record's own up to here included
//
// Every record other than FIFO happened after all the FIFO bytes before it had been handed to
// the GPU and before any after it; nothing else places it in the stream. Copy contents are
// taken once the GPU has executed everything handed to it up to the record. A file without
// the end record was cut short (the run crashed); what it holds is still valid, but unchecked.
// A version 3 body whose checksum differs was changed after it was written (a flipped bit is
// damage); an older one cannot be checked.
//
// The limits above bound what a reader allocates: no record needs more than 64 KiB in one
// piece (a copy's runs grow as they are read, up to 8 MiB), and a replay's main memory is the
// size the header declares. A file outside them is damaged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevcapture {

inline constexpr char kMagic[8] = {'T', 'E', 'V', 'T', 'C', 'A', 'P', '\x1A'};
inline constexpr uint16_t kFormatVersion = 3;
inline constexpr uint16_t kOldestFormatVersion = 1;
inline constexpr uint16_t kFirstCheckedVersion = 3;  // the end record carries the checksum
inline constexpr uint16_t kHeaderSize = 32;
inline constexpr uint32_t kFlagZstd = 1u << 0;
inline constexpr size_t kBlockBytes = 64;  // unit of the copy records' runs
inline constexpr uint32_t kMaxFifoRecordBytes = uint32_t{1} << 16;
inline constexpr uint32_t kMaxCopyBytes = uint32_t{8} << 20;
inline constexpr uint32_t kMemoryUnit = uint32_t{1} << 20;
inline constexpr uint32_t kMaxMemorySize = uint32_t{128} << 20;
inline constexpr uint32_t kFifoAlignment = 32;

enum class RecordKind : uint8_t {
  kFifo = 0x01,
  kFifoBlock = 0x02,
  kPeRead = 0x03,
  kPeWrite = 0x04,
  kInterrupt = 0x05,
  kCopy = 0x06,
  kGpuName = 0x07,
  kConsoleText = 0x08,
  kEnd = 0x7F,
};

struct CaptureHeader {
  uint16_t version = kFormatVersion;
  uint32_t flags = 0;
  uint32_t memory_size = 0;
  uint32_t threading = 0;
};

}  // namespace tevcapture

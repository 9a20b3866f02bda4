// Reads a capture file (capture_format.h) record by record.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture_checksum.h"
#include "capture_format.h"

struct ZSTD_DCtx_s;

namespace tevcapture {

// The memory image of a copy record: runs of repeated 64-byte blocks, then a short tail.
struct CopyImage {
  struct Run {
    uint32_t count = 0;
    std::array<uint8_t, kBlockBytes> block{};
  };
  uint32_t physical = 0;
  uint32_t length = 0;
  std::vector<Run> runs;
  std::vector<uint8_t> tail;

  // The byte at `offset` (< length).
  uint8_t At(uint32_t offset) const;
  // Offset of the first byte where `memory` (the image's length of bytes) differs, or
  // `length` when it matches everywhere.
  uint32_t FirstDifference(const uint8_t* memory) const;
  // Writes the image into `memory`, each byte inverted when `inverted`.
  void WriteTo(uint8_t* memory, bool inverted) const;
};

struct Record {
  RecordKind kind = RecordKind::kEnd;
  std::vector<uint8_t> fifo;   // kFifo
  uint32_t base = 0, size = 0;  // kFifoBlock
  uint8_t index = 0;            // kPeRead, kPeWrite
  uint16_t value = 0;
  uint8_t lines = 0;            // kInterrupt
  CopyImage copy;               // kCopy
  std::string name;             // kGpuName
  std::string text;             // kConsoleText
  uint64_t total_stream_bytes = 0, total_copies = 0, total_interrupts = 0;  // kEnd
};

class CaptureReader {
 public:
  // Opens `path` and reads its header; ok() is false (error() says why) for a file that is
  // missing or not a regular file, not a capture, of another format version, with a header
  // outside the format's limits, or compressed when this build has no zstd.
  explicit CaptureReader(const std::string& path);
  // The same for the capture in `file`, which the reader takes over; `name` names it in
  // messages.
  CaptureReader(std::FILE* file, const std::string& name);
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const CaptureHeader& header() const { return header_; }

  // The next record; false after the end record, at the end of a file cut short
  // (truncated() is then true) and on a damaged record (error()): one outside the format's
  // limits (capture_format.h), such as a copy or FIFO block outside main memory.
  // A version 3 end record whose checksum differs from the body's is damage.
  bool Next(Record& record);
  bool truncated() const { return truncated_; }
  // Whether the end record has been read and its checksum matched the body: false for a
  // capture of a version without one, and until the end.
  bool checked() const { return checked_; }
  // For a second reader of a file that another reader checks: the checksum is not computed.
  void SkipChecksum() { skip_checksum_ = true; }

 private:
  // Makes at least `n` body bytes available; false at the end of the body.
  bool Need(size_t n);
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  void Take(uint8_t* to, size_t n);
  bool Fail(std::string what);
  void Open(std::FILE* file, const std::string& name);
  bool Cut();  // the file ends inside a record
  bool Damaged(const std::string& what);  // names the record
  std::string ReadHeader(const uint8_t* header);  // what is wrong with it, or empty
  bool CheckFifoBlock(uint32_t base, uint32_t size);
  bool ReadCopy(CopyImage& copy);
  bool ReadText(std::string& text);
  void AddToChecksum();  // the bytes taken since the last call
  bool ReadEnd(Record& record);

  std::FILE* file_ = nullptr;
  ZSTD_DCtx_s* zstd_ = nullptr;
  CaptureHeader header_;
  std::vector<uint8_t> in_;    // compressed bytes read from the file
  size_t in_size_ = 0, in_pos_ = 0;  // compressed bytes in in_, and those taken
  std::vector<uint8_t> body_;  // body bytes ready to be parsed, from body_at_ on
  size_t body_at_ = 0;
  bool file_done_ = false;
  bool ended_ = false;
  bool truncated_ = false;
  bool fifo_block_seen_ = false;
  BodyChecksum checksum_;     // of the body bytes before body_[checksummed_]
  size_t checksummed_ = 0;
  bool skip_checksum_ = false;
  bool checked_ = false;
  uint64_t records_ = 0;  // records begun, counted from 1
  std::string error_;
};

}  // namespace tevcapture

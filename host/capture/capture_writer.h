// Writes a capture file (capture_format.h) record by record. Not thread-safe: the recorder
// serialises its calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "capture_checksum.h"
#include "capture_format.h"

struct ZSTD_CCtx_s;

namespace tevcapture {

// Whether this build compresses captures (it has zstd); without it kFlagZstd is ignored.
bool CaptureCompressionAvailable();

class CaptureWriter {
 public:
  // Creates `path` and writes the header; with kFlagZstd in header.flags the body is
  // compressed (where the build can). On failure ok() is false and error() says why; every later call does nothing.
  CaptureWriter(const std::string& path, const CaptureHeader& header);
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  void Fifo(const uint8_t* bytes, size_t size);  // joined with the FIFO bytes before it
  void FifoBlock(uint32_t base, uint32_t size);
  void PeRead(uint8_t index, uint16_t value);
  void PeWrite(uint8_t index, uint16_t value);
  void Interrupt(uint8_t lines);
  // Main memory [physical, physical + length) as `bytes` holds it now.
  void Copy(uint32_t physical, const uint8_t* bytes, uint32_t length);
  void GpuName(std::string_view name);
  // Text the program sent to its client, in records of at most 64 KiB.
  void ConsoleText(std::string_view text);
  // Writes the end record and closes the file; later calls do nothing.
  void Finish();

  uint64_t stream_bytes() const { return stream_bytes_; }
  uint64_t copies() const { return copies_; }

 private:
  void FlushFifo();
  void Kind(RecordKind kind) { body_.push_back(static_cast<uint8_t>(kind)); }
  void U8(uint8_t v) { body_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Bytes(const uint8_t* p, size_t n) { body_.insert(body_.end(), p, p + n); }
  // Hands the body bytes gathered so far to the file (through zstd when compressing).
  void Drain(bool end);
  void AddToChecksum();
  void Fail(std::string what);
  void FailWriting();

  std::FILE* file_ = nullptr;
  std::string path_;
  ZSTD_CCtx_s* zstd_ = nullptr;
  std::vector<uint8_t> body_;  // records not yet written out
  std::vector<uint8_t> fifo_;  // FIFO bytes of the record being gathered
  std::vector<uint8_t> out_;   // compressed bytes
  std::string error_;
  BodyChecksum checksum_;    // of the body bytes before body_[checksummed_]
  size_t checksummed_ = 0;

  bool finished_ = false;
  uint64_t stream_bytes_ = 0, copies_ = 0, interrupts_ = 0;
};

}  // namespace tevcapture

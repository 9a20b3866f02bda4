/*
 * Gathers records in body_ and writes them to the file in batches of about 1 MiB, through zstd if
 * the header asks for it. FIFO bytes collect apart in fifo_, so that neighbouring calls share a
 * record; the other record methods first call FlushFifo, which keeps the stream in order. Drain
 * checksums and empties body_, and Finish adds the totals and checksum and closes the file. After
 * an error or after Finish, the record methods return without effect.
 */
#include "capture_writer.h"

#if TEVTEST_CAPTURE_ZSTD
#include <zstd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tevcapture {
namespace {

// Body bytes gathered before they go to the file; each batch ends a zstd block, so a run cut
// short leaves a file readable up to the last batch.
constexpr size_t kBatchBytes = size_t{1} << 20;
// A FIFO record this long is closed and a new one begun.
constexpr size_t kMaxWrittenFifoRecord = kMaxFifoRecordBytes;
// Unused in a build without zstd, hence the attribute.
[[maybe_unused]] constexpr int kZstdLevel = 3;

// Lowest byte first whatever the host's byte order: 0x1234 in 2 bytes becomes 34 12. Bits above
// `bytes` bytes are dropped.
void PutLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool CaptureCompressionAvailable() { return TEVTEST_CAPTURE_ZSTD != 0; }

CaptureWriter::CaptureWriter(const std::string& path, const CaptureHeader& given) {
  CaptureHeader header = given;
  path_ = path;
  // Cleared before the header is written, so the flag in the file matches the plain body that
  // follows.
  if (!CaptureCompressionAvailable()) header.flags &= ~kFlagZstd;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    Fail("cannot create " + path + ": " + std::strerror(errno));
    return;
  }
  uint8_t h[kHeaderSize] = {};
  std::memcpy(h, kMagic, sizeof kMagic);
  // The version written is that of this code; the one in the caller's header is not used.
  PutLe(h + 8, kFormatVersion, 2);
  PutLe(h + 10, kHeaderSize, 2);
  PutLe(h + 12, header.flags, 4);
  PutLe(h + 16, header.memory_size, 4);
  PutLe(h + 20, header.threading, 4);
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) FailWriting();
#if TEVTEST_CAPTURE_ZSTD
  if (header.flags & kFlagZstd) {
    zstd_ = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(zstd_, ZSTD_c_compressionLevel, kZstdLevel);
  }
#endif
  body_.reserve(kBatchBytes + kMaxWrittenFifoRecord);
}

// Finish does nothing if it was called already; otherwise the end record is written here.
CaptureWriter::~CaptureWriter() {
  Finish();
#if TEVTEST_CAPTURE_ZSTD
  if (zstd_) ZSTD_freeCCtx(zstd_);
#endif
}

void CaptureWriter::Fail(std::string what) {
  if (error_.empty()) error_ = std::move(what);
}

// After a failed fwrite or fclose: errno says why (no space left, a quota, an I/O error).
void CaptureWriter::FailWriting() {
  // Read first, since the string work below may change errno.
  const int why = errno;
  Fail("cannot write " + path_ + (why != 0 ? std::string(": ") + std::strerror(why) : std::string()));
}

void CaptureWriter::U16(uint16_t v) {
  uint8_t b[2];
  PutLe(b, v, 2);
  Bytes(b, 2);
}
void CaptureWriter::U32(uint32_t v) {
  uint8_t b[4];
  PutLe(b, v, 4);
  Bytes(b, 4);
}
void CaptureWriter::U64(uint64_t v) {
  uint8_t b[8];
  PutLe(b, v, 8);
  Bytes(b, 8);
}

void CaptureWriter::Fifo(const uint8_t* bytes, size_t size) {
  if (!ok() || finished_) return;
  stream_bytes_ += size;
  while (size != 0) {
    // fifo_ is below the limit whenever the loop gets here, so n is at least 1. With 65,530 bytes
    // gathered and 10 arriving, 6 complete a record and 4 begin the next.
    const size_t n = std::min(size, kMaxWrittenFifoRecord - fifo_.size());
    fifo_.insert(fifo_.end(), bytes, bytes + n);
    bytes += n;
    size -= n;
    if (fifo_.size() == kMaxWrittenFifoRecord) FlushFifo();
  }
}

// Writes nothing when no bytes are waiting, so record methods can call it unconditionally.
void CaptureWriter::FlushFifo() {
  if (fifo_.empty()) return;
  Kind(RecordKind::kFifo);
  U32(static_cast<uint32_t>(fifo_.size()));
  Bytes(fifo_.data(), fifo_.size());
  fifo_.clear();
  if (body_.size() >= kBatchBytes) Drain(false);
}

void CaptureWriter::FifoBlock(uint32_t base, uint32_t size) {
  if (!ok() || finished_) return;
  FlushFifo();
  Kind(RecordKind::kFifoBlock);
  U32(base);
  U32(size);
}

void CaptureWriter::PeRead(uint8_t index, uint16_t value) {
  if (!ok() || finished_) return;
  FlushFifo();
  Kind(RecordKind::kPeRead);
  U8(index);
  U16(value);
}

void CaptureWriter::PeWrite(uint8_t index, uint16_t value) {
  if (!ok() || finished_) return;
  FlushFifo();
  Kind(RecordKind::kPeWrite);
  U8(index);
  U16(value);
}

void CaptureWriter::Interrupt(uint8_t lines) {
  if (!ok() || finished_) return;
  FlushFifo();
  ++interrupts_;
  Kind(RecordKind::kInterrupt);
  U8(lines);
}

void CaptureWriter::Copy(uint32_t physical, const uint8_t* bytes, uint32_t length) {
  if (!ok() || finished_) return;
  FlushFifo();
  ++copies_;
  Kind(RecordKind::kCopy);
  U32(physical);
  U32(length);
  // An index, not a pointer: the appends below may reallocate body_.
  const size_t runs_at = body_.size();
  U32(0);  // the run count, filled in below
  uint32_t runs = 0;
  const uint32_t blocks = length / kBlockBytes;
  for (uint32_t i = 0; i < blocks;) {
    const uint8_t* block = bytes + size_t{i} * kBlockBytes;
    uint32_t count = 1;
    // Extends the run while the following blocks equal its first: blocks A A B become 2 x A and 1
    // x B.
    while (i + count < blocks &&
           std::memcmp(block, block + size_t{count} * kBlockBytes, kBlockBytes) == 0)
      ++count;
    U32(count);
    Bytes(block, kBlockBytes);
    ++runs;
    i += count;
  }
  // The count has to be patched in before Drain, which checksums the bytes and empties body_.
  PutLe(body_.data() + runs_at, runs, 4);
  Bytes(bytes + size_t{blocks} * kBlockBytes, length % kBlockBytes);
  if (body_.size() >= kBatchBytes) Drain(false);
}

void CaptureWriter::GpuName(std::string_view name) {
  if (!ok() || finished_) return;
  FlushFifo();
  // The length field has 16 bits, so a longer name is cut to 65,535 bytes.
  const size_t n = std::min<size_t>(name.size(), 0xFFFF);
  Kind(RecordKind::kGpuName);
  U16(static_cast<uint16_t>(n));
  Bytes(reinterpret_cast<const uint8_t*>(name.data()), n);
}

void CaptureWriter::ConsoleText(std::string_view text) {
  if (!ok() || finished_) return;
  FlushFifo();
  // Splits instead of cutting: 70,000 bytes become records of 65,535 and 4,465. Empty text writes
  // no record.
  while (!text.empty()) {
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    Kind(RecordKind::kConsoleText);
    U16(static_cast<uint16_t>(n));
    Bytes(reinterpret_cast<const uint8_t*>(text.data()), n);
    text.remove_prefix(n);
  }
  if (body_.size() >= kBatchBytes) Drain(false);
}

void CaptureWriter::Finish() {
  if (finished_) return;
  // Set even if an error stops the end record, so the file is closed just once.
  finished_ = true;
  if (ok()) {
    FlushFifo();
    Kind(RecordKind::kEnd);
    U64(stream_bytes_);
    U64(copies_);
    U64(interrupts_);
    // The value must be taken after the totals are added and before its own bytes are appended.
    // Drain then adds those bytes too, but by that time the value is already in body_.
    AddToChecksum();
    U32(checksum_.Value());
    Drain(true);
  }
  // fclose writes out what stdio still buffers, so a full disk may show up only here.
  if (file_ != nullptr && std::fclose(file_) != 0) FailWriting();
  file_ = nullptr;
}

void CaptureWriter::AddToChecksum() {
  checksum_.Add(body_.data() + checksummed_, body_.size() - checksummed_);
  checksummed_ = body_.size();
}

// Its callers leave body_ at a record boundary, so no record is half written or still to be
// patched.
void CaptureWriter::Drain(bool end) {
  if (!ok()) return;
  AddToChecksum();
  checksummed_ = 0;  // body_ is emptied below
  if (zstd_ == nullptr) {
    if (!body_.empty() && std::fwrite(body_.data(), 1, body_.size(), file_) != body_.size())
      FailWriting();
    body_.clear();
    return;
  }
#if TEVTEST_CAPTURE_ZSTD
  ZSTD_inBuffer in{body_.data(), body_.size(), 0};
  out_.resize(ZSTD_CStreamOutSize());
  for (;;) {
    ZSTD_outBuffer out{out_.data(), out_.size(), 0};
    // Flushing makes all input so far decodable while the stream stays open for the next batch;
    // ending closes it.
    const size_t left = ZSTD_compressStream2(zstd_, &out, &in, end ? ZSTD_e_end : ZSTD_e_flush);
    if (ZSTD_isError(left)) {
      Fail(std::string("zstd: ") + ZSTD_getErrorName(left));
      return;
    }
    if (out.pos != 0 && std::fwrite(out_.data(), 1, out.pos, file_) != out.pos) {
      FailWriting();
      return;
    }
    // Zero left means zstd holds no more output; until then out_ was too small for one pass and
    // the loop continues.
    if (left == 0 && in.pos == in.size) break;
  }
  body_.clear();
  // Passes the batch from stdio's buffer to the system, so it outlives a crash of this process.
  std::fflush(file_);
#else
  (void)end;
#endif
}

}  // namespace tevcapture

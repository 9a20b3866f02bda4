/*
 * Parses a capture from front to back: Open checks the header, then the caller calls Next until it
 * returns false and reads error() and truncated() to learn why. Next and its helpers ask Need for
 * bytes before U8 to U64 or Take consume them from body_, which Need refills from the file,
 * directly or through zstd. body_at_ marks the parse position and checksummed_ how far the
 * checksum has got; both index body_ and are reset together when Need drops consumed bytes.
 * CopyImage serves the decoded copy records: lookup, comparison with memory, and writing back.
 */
#include "capture_reader.h"

#if TEVTEST_CAPTURE_ZSTD
#include <zstd.h>
#endif

#include <tevtest/gpu_device.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tevcapture {
namespace {

constexpr size_t kReadBytes = size_t{1} << 20;

// Works from the highest byte down, so the result does not depend on the host's byte order: bytes
// 34 12 give 0x12, then 0x12 << 8 | 0x34 = 0x1234.
uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

}  // namespace

// Walks the runs, with `at` the offset where the current one starts. With runs of 2 and 1 blocks,
// offset 130 skips the first (128 bytes) and yields byte (130 - 128) % 64 = 2 of the second block.
// Offsets past the last run index the tail.
uint8_t CopyImage::At(uint32_t offset) const {
  uint64_t at = 0;
  for (const Run& r : runs) {
    const uint64_t n = uint64_t{r.count} * kBlockBytes;
    if (offset < at + n) return r.block[(offset - at) % kBlockBytes];
    at += n;
  }
  return tail[offset - at];
}

uint32_t CopyImage::FirstDifference(const uint8_t* memory) const {
  const uint8_t* p = memory;
  for (const Run& r : runs) {
    for (uint32_t i = 0; i < r.count; ++i, p += kBlockBytes) {
      // Whole blocks are compared first; the byte loop runs only for a block known to differ, so
      // it always returns.
      if (std::memcmp(p, r.block.data(), kBlockBytes) == 0) continue;
      for (uint32_t k = 0; k < kBlockBytes; ++k)
        if (p[k] != r.block[k]) return static_cast<uint32_t>(p - memory) + k;
    }
  }
  for (size_t k = 0; k < tail.size(); ++k)
    if (p[k] != tail[k]) return static_cast<uint32_t>(p - memory + k);
  return length;
}

// An inverted image differs from the plain one at each byte, since no byte equals its own
// complement.
void CopyImage::WriteTo(uint8_t* memory, bool inverted) const {
  uint8_t* p = memory;
  for (const Run& r : runs) {
    std::array<uint8_t, kBlockBytes> block = r.block;
    if (inverted)
      for (uint8_t& b : block) b = static_cast<uint8_t>(~b);
    for (uint32_t i = 0; i < r.count; ++i, p += kBlockBytes) std::memcpy(p, block.data(), kBlockBytes);
  }
  for (uint8_t b : tail) *p++ = inverted ? static_cast<uint8_t>(~b) : b;
}

CaptureReader::CaptureReader(const std::string& path) {
  std::error_code regular_error;
  // A missing path passes this test and goes on to fopen, whose errno then gives the reason.
  if (std::filesystem::exists(path, regular_error) &&
      !std::filesystem::is_regular_file(path, regular_error)) {
    Fail(path + " is not a regular file");
    return;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    Fail("cannot open " + path + ": " + std::strerror(errno));
    return;
  }
  Open(file, path);
}

CaptureReader::CaptureReader(std::FILE* file, const std::string& name) { Open(file, name); }

void CaptureReader::Open(std::FILE* file, const std::string& path) {
  // Stored before any check, so that the destructor closes the file on the failing paths too.
  file_ = file;
  uint8_t h[kHeaderSize];
  const size_t got = std::fread(h, 1, sizeof h, file_);
  // With the whole magic present (8 to 31 bytes read) the file is reported as a capture cut short;
  // with fewer than 8 bytes it is not recognised as one at all.
  if (got >= sizeof kMagic && got < sizeof h && std::memcmp(h, kMagic, sizeof kMagic) == 0) {
    Fail(path + " is a tevtest capture cut short inside its " + std::to_string(kHeaderSize) +
         "-byte header (" + std::to_string(got) + " bytes)");
    return;
  }
  if (got != sizeof h || std::memcmp(h, kMagic, sizeof kMagic) != 0) {
    Fail(path + " is not a tevtest capture");
    return;
  }
  const std::string wrong = ReadHeader(h);
  if (!wrong.empty()) {
    Fail(path + ": " + wrong);
    return;
  }
#if TEVTEST_CAPTURE_ZSTD
  // From here on a null zstd_ means a plain body; Need picks its path by that alone.
  if (header_.flags & kFlagZstd) zstd_ = ZSTD_createDCtx();
#else
  if (header_.flags & kFlagZstd) {
    Fail(path + " is compressed with zstd, and this build reads plain captures only");
    return;
  }
#endif
  in_.resize(kReadBytes);
}

std::string CaptureReader::ReadHeader(const uint8_t* h) {
  header_.version = static_cast<uint16_t>(GetLe(h + 8, 2));
  const uint16_t header_size = static_cast<uint16_t>(GetLe(h + 10, 2));
  header_.flags = static_cast<uint32_t>(GetLe(h + 12, 4));
  header_.memory_size = static_cast<uint32_t>(GetLe(h + 16, 4));
  header_.threading = static_cast<uint32_t>(GetLe(h + 20, 4));
  // The version is judged before the other fields, so a newer format is reported as such and not
  // as a damaged header.
  if (header_.version < kOldestFormatVersion || header_.version > kFormatVersion)
    return "a capture of format version " + std::to_string(header_.version) +
           "; this build reads versions " + std::to_string(kOldestFormatVersion) + " to " +
           std::to_string(kFormatVersion);
  if (header_size != kHeaderSize) return "damaged header: header size " + std::to_string(header_size);
  if ((header_.flags & ~kFlagZstd) != 0) return "damaged header: unknown flags " + Hex(header_.flags);
  // For example 0x01800000 (24 MiB) passes, while 0 and 0x01800001 do not.
  if (header_.memory_size == 0 || header_.memory_size % kMemoryUnit != 0 ||
      header_.memory_size > kMaxMemorySize)
    return "damaged header: main memory of " + Hex(header_.memory_size) +
           " bytes (a whole number of MiB up to 128 MiB)";
  if (header_.threading != TEVTEST_GPU_HOST_DRIVEN && header_.threading != TEVTEST_GPU_OWN_THREAD)
    return "damaged header: threading " + std::to_string(header_.threading);
  for (unsigned i = 24; i < kHeaderSize; ++i)
    if (h[i] != 0) return "damaged header: byte " + std::to_string(i) + " is not zero";
  return {};
}

CaptureReader::~CaptureReader() {
  if (file_ != nullptr) std::fclose(file_);
#if TEVTEST_CAPTURE_ZSTD
  if (zstd_ != nullptr) ZSTD_freeDCtx(zstd_);
#endif
}

// Keeps the first error, as later ones tend to follow from it. Returns false so that callers can
// return its result directly.
bool CaptureReader::Fail(std::string what) {
  if (error_.empty()) error_ = std::move(what);
  return false;
}

// When enough bytes are waiting nothing moves. Otherwise the unread bytes shift to the front of
// body_ and more are appended, so a pointer into body_ does not survive a call. False means either
// the end of the input or a decompression error; Cut tells them apart.
bool CaptureReader::Need(size_t n) {
  if (body_.size() - body_at_ >= n) return true;
  // Has to come before the erase: the consumed bytes are still in body_ here and would otherwise
  // be missing from the checksum.
  AddToChecksum();
  body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(body_at_));
  body_at_ = 0;
  checksummed_ = 0;
  while (body_.size() < n) {
    if (zstd_ == nullptr) {
      if (file_done_) return false;
      const size_t old = body_.size();
      // Asks for at least 1 MiB even when a few bytes are lacking, so small records don't each
      // cost a read.
      body_.resize(old + std::max(n - old, kReadBytes));
      const size_t got = std::fread(body_.data() + old, 1, body_.size() - old, file_);
      body_.resize(old + got);
      // A short read is not yet the end; the loop goes round again and only a read of nothing ends
      // the file.
      if (got == 0) file_done_ = true;
      continue;
    }
#if TEVTEST_CAPTURE_ZSTD
    // New input is read only once the decoder has consumed the last chunk, because fread
    // overwrites in_ from its start.
    if (in_pos_ == in_size_) {
      if (file_done_) return false;
      in_size_ = std::fread(in_.data(), 1, in_.size(), file_);
      in_pos_ = 0;
      if (in_size_ == 0) {
        file_done_ = true;
        continue;
      }
    }
    ZSTD_inBuffer in{in_.data(), in_size_, in_pos_};
    const size_t old = body_.size();
    body_.resize(old + ZSTD_DStreamOutSize());
    ZSTD_outBuffer out{body_.data() + old, body_.size() - old, 0};
    const size_t r = ZSTD_decompressStream(zstd_, &out, &in);
    in_pos_ = in.pos;
    // Trims the space the decoder left unfilled; body_ must hold only real bytes, since its size
    // is what Need counts.
    body_.resize(old + out.pos);
    if (ZSTD_isError(r)) return Fail(std::string("damaged capture body: ") + ZSTD_getErrorName(r));
#endif
  }
  return true;
}

// Like U8 to U64 it checks no bounds: the caller must have had true from Need for these bytes.
void CaptureReader::Take(uint8_t* to, size_t n) {
  if (n == 0) return;  // `to` may be the data of an empty vector: null
  std::memcpy(to, body_.data() + body_at_, n);
  body_at_ += n;
}
uint8_t CaptureReader::U8() { return body_[body_at_++]; }
uint16_t CaptureReader::U16() {
  const uint16_t v = static_cast<uint16_t>(GetLe(body_.data() + body_at_, 2));
  body_at_ += 2;
  return v;
}
uint32_t CaptureReader::U32() {
  const uint32_t v = static_cast<uint32_t>(GetLe(body_.data() + body_at_, 4));
  body_at_ += 4;
  return v;
}
uint64_t CaptureReader::U64() {
  const uint64_t v = GetLe(body_.data() + body_at_, 8);
  body_at_ += 8;
  return v;
}

// Fills only the fields that belong to the record's kind; the others keep what an earlier call
// left in them.
bool CaptureReader::Next(Record& r) {
  if (!ok() || ended_ || truncated_) return false;
  // Running out here, between records, also counts as cut short, because a complete capture stops
  // at its end record.
  if (!Need(1)) return Cut();
  r.kind = static_cast<RecordKind>(U8());
  ++records_;
  switch (r.kind) {
    case RecordKind::kFifo: {
      if (!Need(4)) return Cut();
      const uint32_t n = U32();
      // Checked before Need, so that a damaged length cannot make body_ grow towards 4 GiB.
      if (n > kMaxFifoRecordBytes) return Damaged("FIFO record of " + std::to_string(n) + " bytes");
      if (!Need(n)) return Cut();
      r.fifo.resize(n);
      Take(r.fifo.data(), n);
      return true;
    }
    case RecordKind::kFifoBlock:
      if (!Need(8)) return Cut();
      r.base = U32();
      r.size = U32();
      return CheckFifoBlock(r.base, r.size);
    case RecordKind::kPeRead:
    case RecordKind::kPeWrite:
      if (!Need(3)) return Cut();
      r.index = U8();
      r.value = U16();
      return true;
    case RecordKind::kInterrupt:
      if (!Need(1)) return Cut();
      r.lines = U8();
      return true;
    case RecordKind::kCopy:
      return ReadCopy(r.copy);
    case RecordKind::kGpuName:
      return ReadText(r.name);
    case RecordKind::kConsoleText:
      if (header_.version < 2) return Damaged("console text in a version 1 capture");
      return ReadText(r.text);
    case RecordKind::kEnd:
      return ReadEnd(r);
  }
  // Reached for a kind byte that matches no case, which the cast above lets through.
  return Damaged("unknown record kind " + std::to_string(static_cast<unsigned>(r.kind)));
}

// The mark advances even when the checksum is skipped, so it stays in step with body_at_.
void CaptureReader::AddToChecksum() {
  if (!skip_checksum_) checksum_.Add(body_.data() + checksummed_, body_at_ - checksummed_);
  checksummed_ = body_at_;
}

bool CaptureReader::ReadEnd(Record& r) {
  const bool checksummed = header_.version >= kFirstCheckedVersion;
  // Three 8-byte totals make 24 bytes; the checksum adds 4.
  if (!Need(checksummed ? 28 : 24)) return Cut();
  r.total_stream_bytes = U64();
  r.total_copies = U64();
  r.total_interrupts = U64();
  if (checksummed) {
    // Must run after the totals and before U32 takes the recorded checksum, which does not cover
    // itself.
    AddToChecksum();
    const uint32_t recorded = U32();
    if (!skip_checksum_ && recorded != checksum_.Value())
      return Damaged("the end record's checksum " + Hex(recorded) + " is not the body's " +
                     Hex(checksum_.Value()) + ": bytes of the capture changed after it was written");
    checked_ = !skip_checksum_;
  }
  ended_ = true;
  return true;
}

bool CaptureReader::Damaged(const std::string& what) {
  return Fail("damaged capture, record " + std::to_string(records_) + ": " + what);
}

// A failed Need may already have set an error, and then the capture is damaged, not truncated.
bool CaptureReader::Cut() {
  if (ok()) truncated_ = true;
  return false;
}

bool CaptureReader::CheckFifoBlock(uint32_t base, uint32_t size) {
  const std::string block = "FIFO block " + Hex(base) + " + " + Hex(size);
  if (fifo_block_seen_) return Damaged("a second " + block);
  fifo_block_seen_ = true;
  if (base % kFifoAlignment != 0 || size % kFifoAlignment != 0 || size < kFifoAlignment)
    return Damaged(block + " is not whole 32-byte bursts");
  // Added in 64 bits: base 0xFFFFFFE0 plus size 0x20 would wrap to 0 in 32 bits and pass.
  if (uint64_t{base} + size > header_.memory_size)
    return Damaged(block + " lies outside the " + Hex(header_.memory_size) +
                " bytes of main memory");
  return true;
}

// Splits the length into whole blocks and a tail: 200 bytes are 3 blocks and 8 tail bytes. The
// runs must add up to exactly those 3 blocks, on which At, FirstDifference and WriteTo rely.
bool CaptureReader::ReadCopy(CopyImage& c) {
  if (!Need(12)) return Cut();
  c.physical = U32();
  c.length = U32();
  const uint32_t runs = U32();
  const std::string copy = "copy of " + std::to_string(c.length) + " bytes at " + Hex(c.physical);
  if (c.length > kMaxCopyBytes)
    return Damaged(copy + ", longer than any EFB copy (8 MiB)");
  if (c.length != 0 && uint64_t{c.physical} + c.length > header_.memory_size)
    return Damaged(copy + " lies outside the " + Hex(header_.memory_size) +
                " bytes of main memory");
  const uint32_t blocks = c.length / kBlockBytes;
  // The writer's runs hold at least one block each, so there cannot be more runs than blocks.
  if (runs > blocks) return Damaged(copy + " in " + std::to_string(runs) + " runs");
  // The runs grow as they are read: a record cut short or lying about its runs takes no
  // more memory than the bytes it holds.
  c.runs.clear();
  uint32_t covered = 0;
  for (uint32_t i = 0; i < runs; ++i) {
    if (!Need(4 + kBlockBytes)) return Cut();
    CopyImage::Run& run = c.runs.emplace_back();
    run.count = U32();
    Take(run.block.data(), kBlockBytes);
    // Compared with what is left, not by adding: with 2 of 3 blocks covered, a count of 0xFFFFFFFF
    // would wrap the sum to 1. This also keeps covered <= blocks, so the subtraction cannot
    // underflow.
    if (run.count > blocks - covered)
      return Damaged(copy + " whose runs cover more than the copy");
    covered += run.count;
  }
  if (covered != blocks) return Damaged(copy + " whose runs do not cover the copy");
  const size_t tail = c.length - size_t{blocks} * kBlockBytes;
  if (!Need(tail)) return Cut();
  c.tail.resize(tail);
  Take(c.tail.data(), tail);
  return true;
}

bool CaptureReader::ReadText(std::string& text) {
  if (!Need(2)) return Cut();
  const uint16_t n = U16();
  if (!Need(n)) return Cut();
  // The pointer is taken after Need, which may have moved the bytes. The length is explicit, so
  // zero bytes inside the text are kept.
  text.assign(reinterpret_cast<const char*>(body_.data() + body_at_), n);
  body_at_ += n;
  return true;
}

}  // namespace tevcapture

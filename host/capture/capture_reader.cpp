#include "capture_reader.h"

#if TEVTEST_CAPTURE_ZSTD
#include <zstd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tevcapture {
namespace {

constexpr size_t kReadBytes = size_t{1} << 20;
// A FIFO record longer than this, or a copy longer than main memory can be, is damage.
constexpr uint32_t kMaxReadFifoRecord = uint32_t{1} << 24;

uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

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
      if (std::memcmp(p, r.block.data(), kBlockBytes) == 0) continue;
      for (uint32_t k = 0; k < kBlockBytes; ++k)
        if (p[k] != r.block[k]) return static_cast<uint32_t>(p - memory) + k;
    }
  }
  for (size_t k = 0; k < tail.size(); ++k)
    if (p[k] != tail[k]) return static_cast<uint32_t>(p - memory + k);
  return length;
}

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
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    Fail("cannot open " + path + ": " + std::strerror(errno));
    return;
  }
  uint8_t h[kHeaderSize];
  if (std::fread(h, 1, sizeof h, file_) != sizeof h || std::memcmp(h, kMagic, sizeof kMagic) != 0) {
    Fail(path + " is not a tevtest capture");
    return;
  }
  header_.version = static_cast<uint16_t>(GetLe(h + 8, 2));
  const uint16_t header_size = static_cast<uint16_t>(GetLe(h + 10, 2));
  header_.flags = static_cast<uint32_t>(GetLe(h + 12, 4));
  header_.memory_size = static_cast<uint32_t>(GetLe(h + 16, 4));
  header_.threading = static_cast<uint32_t>(GetLe(h + 20, 4));
  if (header_.version != kFormatVersion) {
    Fail(path + " is a capture of format version " + std::to_string(header_.version) +
         "; this build reads version " + std::to_string(kFormatVersion));
    return;
  }
  if (header_size != kHeaderSize || (header_.flags & ~kFlagZstd) != 0) {
    Fail(path + ": unknown header size or flags");
    return;
  }
#if TEVTEST_CAPTURE_ZSTD
  if (header_.flags & kFlagZstd) zstd_ = ZSTD_createDCtx();
#else
  if (header_.flags & kFlagZstd) {
    Fail(path + " is compressed with zstd, and this build reads plain captures only");
    return;
  }
#endif
  in_.resize(kReadBytes);
}

CaptureReader::~CaptureReader() {
  if (file_ != nullptr) std::fclose(file_);
#if TEVTEST_CAPTURE_ZSTD
  if (zstd_ != nullptr) ZSTD_freeDCtx(zstd_);
#endif
}

bool CaptureReader::Fail(std::string what) {
  if (error_.empty()) error_ = std::move(what);
  return false;
}

bool CaptureReader::Need(size_t n) {
  if (body_.size() - body_at_ >= n) return true;
  body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(body_at_));
  body_at_ = 0;
  while (body_.size() < n) {
    if (zstd_ == nullptr) {
      if (file_done_) return false;
      const size_t old = body_.size();
      body_.resize(old + std::max(n - old, kReadBytes));
      const size_t got = std::fread(body_.data() + old, 1, body_.size() - old, file_);
      body_.resize(old + got);
      if (got == 0) file_done_ = true;
      continue;
    }
#if TEVTEST_CAPTURE_ZSTD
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
    body_.resize(old + out.pos);
    if (ZSTD_isError(r)) return Fail(std::string("damaged capture body: ") + ZSTD_getErrorName(r));
#endif
  }
  return true;
}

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

bool CaptureReader::Next(Record& r) {
  if (!ok() || ended_ || truncated_) return false;
  auto cut = [this] {
    if (ok()) truncated_ = true;
    return false;
  };
  if (!Need(1)) return cut();
  r.kind = static_cast<RecordKind>(U8());
  switch (r.kind) {
    case RecordKind::kFifo: {
      if (!Need(4)) return cut();
      const uint32_t n = U32();
      if (n > kMaxReadFifoRecord) return Fail("damaged capture: FIFO record of " + std::to_string(n) + " bytes");
      if (!Need(n)) return cut();
      r.fifo.resize(n);
      Take(r.fifo.data(), n);
      return true;
    }
    case RecordKind::kFifoBlock:
      if (!Need(8)) return cut();
      r.base = U32();
      r.size = U32();
      return true;
    case RecordKind::kPeRead:
    case RecordKind::kPeWrite:
      if (!Need(3)) return cut();
      r.index = U8();
      r.value = U16();
      return true;
    case RecordKind::kInterrupt:
      if (!Need(1)) return cut();
      r.lines = U8();
      return true;
    case RecordKind::kCopy: {
      if (!Need(12)) return cut();
      CopyImage& c = r.copy;
      c.physical = U32();
      c.length = U32();
      const uint32_t runs = U32();
      if (c.length > header_.memory_size || runs > c.length / kBlockBytes)
        return Fail("damaged capture: copy record of " + std::to_string(c.length) + " bytes");
      c.runs.resize(runs);
      uint64_t blocks = 0;
      for (CopyImage::Run& run : c.runs) {
        if (!Need(4 + kBlockBytes)) return cut();
        run.count = U32();
        Take(run.block.data(), kBlockBytes);
        blocks += run.count;
      }
      if (blocks * kBlockBytes > c.length || c.length - blocks * kBlockBytes >= kBlockBytes)
        return Fail("damaged capture: copy runs that do not cover the copy");
      const size_t tail = c.length - blocks * kBlockBytes;
      if (!Need(tail)) return cut();
      c.tail.resize(tail);
      Take(c.tail.data(), tail);
      return true;
    }
    case RecordKind::kGpuName: {
      if (!Need(2)) return cut();
      const uint16_t n = U16();
      if (!Need(n)) return cut();
      r.name.assign(reinterpret_cast<const char*>(body_.data() + body_at_), n);
      body_at_ += n;
      return true;
    }
    case RecordKind::kEnd:
      if (!Need(24)) return cut();
      r.total_stream_bytes = U64();
      r.total_copies = U64();
      r.total_interrupts = U64();
      ended_ = true;
      return true;
    default:
      return Fail("damaged capture: unknown record kind " + std::to_string(static_cast<unsigned>(r.kind)));
  }
}

}  // namespace tevcapture

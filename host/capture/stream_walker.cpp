#include "stream_walker.h"

#include <algorithm>

namespace tevcapture {
namespace {

constexpr uint32_t Bits(uint32_t word, unsigned pos, unsigned width) {
  return (word >> pos) & ((1u << width) - 1u);
}

// Bytes of the fixed head of the packet that starts with `opcode`; 0 for an unknown one.
unsigned HeadLength(uint8_t opcode) {
  switch (opcode) {
    case 0x00:  // NOP
    case 0x48:  // invalidate vertex cache
      return 1;
    case 0x08:  // CP load: address, value
      return 6;
    case 0x10:  // XF load: header, then the values
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:  // indexed XF loads
    case 0x61:  // BP load
      return 5;
    case 0x40:  // call display list: address, size
      return 9;
    default:
      return opcode >= 0x80 && opcode <= 0xBF ? 3 : 0;  // draw: count
  }
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

unsigned ComponentBytes(unsigned format) { return format <= 1 ? 1 : format <= 3 ? 2 : 4; }

unsigned ColorBytes(unsigned format) {
  static constexpr unsigned kBytes[8] = {2, 3, 4, 2, 3, 4, 4, 4};  // 565, 888, 888x, 4444, 6666, 8888
  return kBytes[format & 7];
}

// Bytes of an attribute with presence `p` (0 none, 1 direct, 2 8-bit index, 3 16-bit index).
unsigned AttributeBytes(unsigned p, unsigned direct) {
  static constexpr unsigned kIndexBytes[4] = {0, 0, 1, 2};
  return p == 1 ? direct : kIndexBytes[p];
}

}  // namespace

uint32_t StreamWalker::VertexSize(unsigned vat) const {
  vat &= 7;
  const uint32_t lo = regs_.cp[0x50], hi = regs_.cp[0x60];
  const uint32_t a = regs_.cp[0x70 + vat], b = regs_.cp[0x80 + vat], c = regs_.cp[0x90 + vat];
  uint32_t size = 0;
  for (unsigned i = 0; i < 9; ++i) size += Bits(lo, i, 1);  // matrix indices, a byte each
  size += AttributeBytes(Bits(lo, 9, 2), (Bits(a, 0, 1) ? 3 : 2) * ComponentBytes(Bits(a, 1, 3)));
  {
    const unsigned p = Bits(lo, 11, 2);
    const unsigned elements = Bits(a, 9, 1) ? 9 : 3;
    unsigned n = AttributeBytes(p, elements * ComponentBytes(Bits(a, 10, 3)));
    if (p >= 2 && elements == 9 && Bits(a, 31, 1)) n *= 3;  // three separate indices
    size += n;
  }
  for (unsigned k = 0; k < 2; ++k)
    size += AttributeBytes(Bits(lo, 13 + 2 * k, 2), ColorBytes(Bits(a, 14 + 4 * k, 3)));
  // Texture coordinate i: elements bit and format of its group field.
  struct Field {
    uint32_t word;
    unsigned pos;
  };
  const Field tex[8] = {{a, 21}, {b, 0}, {b, 9}, {b, 18}, {b, 27}, {c, 5}, {c, 14}, {c, 23}};
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned direct = (Bits(tex[i].word, tex[i].pos, 1) ? 2 : 1) *
                            ComponentBytes(Bits(tex[i].word, tex[i].pos + 1, 3));
    size += AttributeBytes(Bits(hi, 2 * i, 2), direct);
  }
  return size;
}

void StreamWalker::Feed(const uint8_t* bytes, size_t size) {
  const uint8_t* const end = bytes + size;
  while (bytes != end) {
    if (skip_ != 0) {
      const uint64_t n = std::min<uint64_t>(skip_, static_cast<uint64_t>(end - bytes));
      skip_ -= n;
      bytes += n;
      position_ += n;
      continue;
    }
    if (xf_left_ != 0) {
      xf_word_ = xf_word_ << 8 | *bytes++;
      ++position_;
      if (++xf_word_bytes_ == 4) {
        if (xf_address_ >= 0x1000 && xf_address_ < 0x1100) regs_.xf_regs[xf_address_ - 0x1000] = xf_word_;
        ++xf_address_;
        --xf_left_;
        xf_word_bytes_ = 0;
      }
      continue;
    }
    const uint8_t b = *bytes++;
    if (head_have_ == 0) {
      head_need_ = HeadLength(b);
      head_position_ = position_;
      if (head_need_ == 0) {  // unknown opcode: the front end skips it alone
        ++unknown_;
        ++position_;
        continue;
      }
    }
    ++position_;
    head_[head_have_++] = b;
    if (head_have_ == head_need_) {
      head_have_ = 0;
      Execute();
    }
  }
}

void StreamWalker::Execute() {
  const uint8_t* h = head_.data();
  switch (h[0]) {
    case 0x08:
      regs_.cp[h[1]] = Be32(h + 2);
      return;
    case 0x10: {
      const uint32_t header = Be32(h + 1);
      xf_left_ = (header >> 16) + 1;
      xf_address_ = header & 0xFFFF;
      xf_word_bytes_ = 0;
      return;
    }
    case 0x61: {
      const uint32_t word = Be32(h + 1);
      const uint8_t address = static_cast<uint8_t>(word >> 24);
      const uint32_t content = word & 0xFFFFFF;
      if (address == 0xFE) {  // the mask of the next BP load
        regs_.bp[0xFE] = content;
        bp_mask_ = content;
        return;
      }
      regs_.bp[address] = (regs_.bp[address] & ~bp_mask_) | (content & bp_mask_);
      bp_mask_ = 0xFFFFFF;
      if (on_bp_) on_bp_(address, head_position_);
      return;
    }
    default:
      if (h[0] >= 0x80) {
        ++draws_;
        const uint32_t count = uint32_t{h[1]} << 8 | h[2];
        skip_ = uint64_t{count} * VertexSize(h[0] & 7u);
      }
      return;
  }
}

CopyRegion CopyDestination(const StreamRegisters& regs) {
  const uint32_t wh = regs.bp[0x4A];
  const uint32_t width = Bits(wh, 0, 10) + 1, height = Bits(wh, 10, 10) + 1;
  const uint32_t stored = Bits(regs.bp[0x52], 3, 4);  // the format, rotated by one bit
  const uint32_t format = (stored >> 1) | ((stored & 1) << 3);
  const uint32_t rows = (height + 3) / 4;
  const uint32_t stride = Bits(regs.bp[0x4D], 0, 10) * 32;
  CopyRegion r;
  r.physical = Bits(regs.bp[0x4B], 0, 24) << 5;
  if (format == 6)  // RGBA8: rows of 64-byte tiles, four texels wide
    r.length = (rows - 1) * stride + (width + 3) / 4 * 64;
  else  // other formats: whole rows of the stride, which cover their tiles
    r.length = rows * std::max<uint32_t>(stride, 32);
  return r;
}

}  // namespace tevcapture

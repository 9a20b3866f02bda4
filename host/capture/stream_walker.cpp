/*
 * Tracks the registers a command stream loads. Feed passes bytes to the C walker, which calls back
 * OnPacket and OnXfValue with this object as context; they update the registers and counters, and
 * a BP load other than the mask also reaches the observer. CopyDestination works out from such
 * registers the memory a copy covers.
 */
#include "stream_walker.h"

#include <algorithm>

namespace tevcapture {

StreamWalker::StreamWalker(BpLoadObserver on_bp) : on_bp_(std::move(on_bp)) { Attach(); }

StreamWalker::StreamWalker(StreamWalker&& other) noexcept
    : on_bp_(std::move(other.on_bp_)),
      regs_(other.regs_),
      bp_mask_(other.bp_mask_),
      draws_(other.draws_),
      unknown_(other.unknown_),
      walker_(other.walker_) {
  // The copied walker still carries the other object's address as its context; without this,
  // packets would update the moved-from object.
  Attach();
}

StreamWalker& StreamWalker::operator=(StreamWalker&& other) noexcept {
  on_bp_ = std::move(other.on_bp_);
  regs_ = other.regs_;
  bp_mask_ = other.bp_mask_;
  draws_ = other.draws_;
  unknown_ = other.unknown_;
  walker_ = other.walker_;
  Attach();
  return *this;
}

void StreamWalker::Attach() {
  walker_.on_packet = &StreamWalker::OnPacket;
  walker_.on_xf_value = &StreamWalker::OnXfValue;
  walker_.context = this;
}

uint32_t StreamWalker::VertexSize(unsigned vat) const {
  return tevtest_cmd_walker_vertex_size(&walker_, vat);
}

void StreamWalker::Feed(const uint8_t* bytes, size_t size) {
  tevtest_cmd_walker_feed(&walker_, bytes, size);
}

void StreamWalker::OnXfValue(void* self, uint32_t address, uint32_t value) {
  auto& regs = static_cast<StreamWalker*>(self)->regs_;
  if (address >= TEVTEST_XF_REGISTER_FIRST &&
      address < TEVTEST_XF_REGISTER_FIRST + regs.xf_regs.size())
    regs.xf_regs[address - TEVTEST_XF_REGISTER_FIRST] = value;
}

void StreamWalker::OnPacket(void* self, const tevtest_cmd_packet* packet) {
  auto& w = *static_cast<StreamWalker*>(self);
  const uint8_t* h = packet->head;
  if (!packet->known) {
    ++w.unknown_;
  } else if (h[0] == TEVTEST_CMD_LOAD_CP) {
    w.regs_.cp[h[1]] = tevtest_be32(h + 2);
  } else if (h[0] == TEVTEST_CMD_LOAD_BP) {
    w.LoadBp(tevtest_be32(h + 1), packet->position);
  } else if (tevtest_cmd_is_draw(h[0])) {
    ++w.draws_;
  }
}

// A mask applies to the next BP load only, then resets to all 24 bits. With 0x123456 held and mask
// 0x0000FF, loading 0xABCDEF gives 0x1234EF. The mask load itself is neither masked nor shown to
// the observer.
void StreamWalker::LoadBp(uint32_t word, uint64_t position) {
  const uint8_t address = static_cast<uint8_t>(word >> 24);
  const uint32_t content = word & 0xFFFFFF;
  if (address == TEVTEST_BP_MASK) {
    regs_.bp[TEVTEST_BP_MASK] = content;
    bp_mask_ = content;
    return;
  }
  regs_.bp[address] = (regs_.bp[address] & ~bp_mask_) | (content & bp_mask_);
  bp_mask_ = 0xFFFFFF;
  if (on_bp_) on_bp_(address, position);
}

CopyRegion CopyDestination(const StreamRegisters& regs) {
  const uint32_t wh = regs.bp[TEVTEST_BP_COPY_SOURCE_SIZE];
  const uint32_t width = tevtest_bits(wh, TEVTEST_COPY_WIDTH) + 1;
  const uint32_t height = tevtest_bits(wh, TEVTEST_COPY_HEIGHT) + 1;
  const uint32_t format = tevtest_copy_format(regs.bp[TEVTEST_BP_COPY_TRIGGER]);
  const uint32_t rows = (height + 3) / 4;
  const uint32_t stride_word = regs.bp[TEVTEST_BP_COPY_DESTINATION_STRIDE];
  const uint32_t stride = tevtest_bits(stride_word, TEVTEST_COPY_DESTINATION_STRIDE_UNITS) * 32;
  const uint32_t destination = regs.bp[TEVTEST_BP_COPY_DESTINATION];
  CopyRegion r;
  r.physical = tevtest_bits(destination, TEVTEST_COPY_DESTINATION_ADDRESS) << 5;
  // Only the tiles used count in the last RGBA8 row: 10 x 6 texels with stride 256 make 2 rows, so
  // 256 + 3 * 64 = 448 bytes. In the other formats a stride of 0 counts as 32.
  if (format == 6)  // RGBA8: rows of 64-byte tiles, four texels wide
    r.length = (rows - 1) * stride + (width + 3) / 4 * 64;
  else  // other formats: whole rows of the stride, which cover their tiles
    r.length = rows * std::max<uint32_t>(stride, 32);
  return r;
}

}  // namespace tevcapture

#include "capture_checksum.h"

#include <array>

namespace tevcapture {
namespace {

// The remainder of each byte value, bits taken lowest first (0xEDB88320 is 0x04C11DB7
// with its bits in the reverse order).
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

void BodyChecksum::Add(const uint8_t* bytes, size_t size) {
  uint32_t c = state_;
  for (size_t i = 0; i < size; ++i) c = kTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
  state_ = c;
}

}  // namespace tevcapture

#include "capture_checksum.h"

#include <array>

namespace tevcapture {
namespace {

// kTables[0][b] is the remainder of byte value b, bits taken lowest first (0xEDB88320 is
// 0x04C11DB7 with its bits in the reverse order); kTables[k][b] that of b followed by k zero
// bytes, so that eight bytes are taken in one step.
using Tables = std::array<std::array<uint32_t, 256>, 8>;
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (size_t k = 1; k < t.size(); ++k)
    for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
  return t;
}
constexpr Tables kTables = MakeTables();

}  // namespace

void BodyChecksum::Add(const uint8_t* p, size_t size) {
  const auto& t = kTables;
  uint32_t c = state_;
  for (; size >= 8; p += 8, size -= 8) {
    c ^= uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    c = t[7][c & 0xFFu] ^ t[6][(c >> 8) & 0xFFu] ^ t[5][(c >> 16) & 0xFFu] ^ t[4][c >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; size != 0; ++p, --size) c = t[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
  state_ = c;
}

}  // namespace tevcapture

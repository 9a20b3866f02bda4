// The checksum of a capture's body: CRC-32 (polynomial 0x04C11DB7, reflected, initial value
// and final mask 0xFFFFFFFF), the one of Ethernet, zip and PNG. Any change within one run of up
// to 32 bits, and so any flipped bit, changes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevcapture {

class BodyChecksum {
 public:
  void Add(const uint8_t* bytes, size_t size);
  uint32_t Value() const { return ~state_; }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace tevcapture

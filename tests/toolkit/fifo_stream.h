// Small helpers for reading what the toolkit sent to the GPU, from the FIFO tap.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace toolkit_test {

using Bytes = std::vector<uint8_t>;

inline void AppendU32(Bytes& bytes, uint32_t value)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

inline void AppendF32(Bytes& bytes, float value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  AppendU32(bytes, bits);
}

inline void AppendCpLoad(Bytes& bytes, uint8_t address, uint32_t value)
{
  bytes.push_back(0x08);
  bytes.push_back(address);
  AppendU32(bytes, value);
}

inline void AppendBpLoad(Bytes& bytes, uint32_t word)
{
  bytes.push_back(0x61);
  AppendU32(bytes, word);
}

// Leading NOPs are what an earlier flush left in the gather buffer; they carry nothing.
inline Bytes WithoutLeadingNops(const Bytes& bytes)
{
  size_t first = 0;
  while (first < bytes.size() && bytes[first] == 0)
    ++first;
  return Bytes(bytes.begin() + static_cast<long>(first), bytes.end());
}

// A stream cut into its packets, knowing only the packets the toolkit writes: NOP, CP load,
// XF load, BP load and quads of vertex format 0 whose vertex size follows the last
// descriptor load (12 bytes, or 16 with colour).
struct Packet {
  uint8_t opcode = 0;
  uint32_t word = 0;  // BP word, CP value, or XF header
  size_t offset = 0;
};

inline uint32_t ReadU32(const Bytes& bytes, size_t at)
{
  return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
         (uint32_t(bytes[at + 2]) << 8) | uint32_t(bytes[at + 3]);
}

// Returns false when the stream holds something else or ends inside a packet.
inline bool SplitPackets(const Bytes& bytes, std::vector<Packet>* packets)
{
  size_t vertex_size = 16;
  size_t at = 0;
  while (at < bytes.size()) {
    Packet packet;
    packet.opcode = bytes[at];
    packet.offset = at;
    size_t length = 0;
    switch (packet.opcode) {
      case 0x00:
        length = 1;
        break;
      case 0x08:
        length = 6;
        if (at + 6 > bytes.size())
          return false;
        packet.word = ReadU32(bytes, at + 2);
        if (bytes[at + 1] == 0x50)
          vertex_size = (packet.word & 0x6000) ? 16 : 12;
        break;
      case 0x10:
        if (at + 5 > bytes.size())
          return false;
        packet.word = ReadU32(bytes, at + 1);
        length = 5 + 4 * ((packet.word >> 16) + 1);
        break;
      case 0x61:
        length = 5;
        if (at + 5 > bytes.size())
          return false;
        packet.word = ReadU32(bytes, at + 1);
        break;
      case 0x80:
        if (at + 3 > bytes.size())
          return false;
        packet.word = (uint32_t(bytes[at + 1]) << 8) | bytes[at + 2];
        length = 3 + packet.word * vertex_size;
        break;
      default:
        return false;
    }
    if (at + length > bytes.size())
      return false;
    if (packet.opcode != 0x00)
      packets->push_back(packet);
    at += length;
  }
  return true;
}

}  // namespace toolkit_test

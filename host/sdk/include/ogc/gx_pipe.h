// The write-gather pipe, host edition.
//
// On the console wgPipe points at the hardware port 0xCC008000. Here it points at a union of
// proxy views: a store through one of them appends the value's bytes, most significant first,
// to a 32-byte gather buffer; each full burst enters the command FIFO that GX_Init set up.
// The bytes of an incomplete burst stay in the gather buffer, invisible to the GPU, until
// more bytes follow. Only the program's main thread writes the pipe.
#pragma once

#include <bit>
#include <type_traits>

#include "gctypes.h"

namespace hostsdk::pipe {

struct GatherBuffer {
  u8 bytes[32];
  u32 fill;
};
extern GatherBuffer gather;

// Hands the full gather buffer to the command FIFO (waiting while the FIFO is full).
void SendBurst();

inline void Append(u32 value, unsigned size) {
  GatherBuffer& g = gather;
  const u32 fill = g.fill;  // read once: the byte stores below may alias it
  if (fill + size < sizeof(g.bytes)) {
    // The burst stays open: the bytes go in without a check each. (The mask only tells
    // the compiler what the test above already ensures.)
    for (unsigned i = 0; i < size; ++i)
      g.bytes[(fill + i) & (sizeof(g.bytes) - 1)] = static_cast<u8>(value >> (8 * (size - 1 - i)));
    g.fill = fill + size;
    return;
  }
  for (unsigned i = size; i-- > 0;) {
    g.bytes[g.fill++] = static_cast<u8>(value >> (8 * i));
    if (g.fill == sizeof(g.bytes)) SendBurst();
  }
}

template <typename T>
struct View {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
  using Bits = std::conditional_t<sizeof(T) == 1, u8, std::conditional_t<sizeof(T) == 2, u16, u32>>;
  void operator=(T value) volatile { Append(std::bit_cast<Bits>(value), sizeof(T)); }
};

}  // namespace hostsdk::pipe

union WGPipe {
  hostsdk::pipe::View<u8> U8;
  hostsdk::pipe::View<s8> S8;
  hostsdk::pipe::View<u16> U16;
  hostsdk::pipe::View<s16> S16;
  hostsdk::pipe::View<u32> U32;
  hostsdk::pipe::View<s32> S32;
  hostsdk::pipe::View<f32> F32;
};

extern volatile WGPipe* const wgPipe;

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

// The burst being gathered, bytes[0, 32), and room for the bytes of a store that runs past
// it: they wait there until the burst has gone.
struct GatherBuffer {
  static constexpr u32 kBurst = 32;
  u8 bytes[kBurst + 4];
  u32 fill;  // bytes of the open burst; below kBurst between stores
};
extern GatherBuffer gather;

// Hands the full gather buffer to the command FIFO (waiting while the FIFO is full).
void SendBurst();

// The last store filled the burst (and may have run past it): sends it and moves the bytes
// beyond it to the front (out of line: most stores never come here).
void BurstFilled();

// The value's bytes, most significant first, as one store.
template <typename Bits>
inline void Append(Bits value) {
  constexpr unsigned size = sizeof(Bits);
  GatherBuffer& g = gather;
  const u32 fill = g.fill;
  Bits ordered = value;
  if constexpr (std::endian::native == std::endian::little && size == 2)
    ordered = __builtin_bswap16(value);
  else if constexpr (std::endian::native == std::endian::little && size == 4)
    ordered = __builtin_bswap32(value);
  __builtin_memcpy(g.bytes + fill, &ordered, size);
  g.fill = fill + size;
  if (fill + size >= GatherBuffer::kBurst) BurstFilled();
}

template <typename T>
struct View {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
  using Bits = std::conditional_t<sizeof(T) == 1, u8, std::conditional_t<sizeof(T) == 2, u16, u32>>;
  void operator=(T value) volatile { Append<Bits>(std::bit_cast<Bits>(value)); }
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

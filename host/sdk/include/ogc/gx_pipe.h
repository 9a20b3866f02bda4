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

// Appends the bytes that do not fit the open burst, sending each burst as it fills (out of
// line: most stores never come here).
void AppendAcrossBurst(u32 value, unsigned size);

// The value's bytes, most significant first, as one store when they fit in the open burst.
template <typename Bits>
inline void Append(Bits value) {
  constexpr unsigned size = sizeof(Bits);
  GatherBuffer& g = gather;
  const u32 fill = g.fill;
  if (fill + size < sizeof(g.bytes)) {
    Bits ordered = value;
    if constexpr (std::endian::native == std::endian::little && size == 2)
      ordered = __builtin_bswap16(value);
    else if constexpr (std::endian::native == std::endian::little && size == 4)
      ordered = __builtin_bswap32(value);
    __builtin_memcpy(g.bytes + fill, &ordered, size);
    g.fill = fill + size;
    return;
  }
  AppendAcrossBurst(value, size);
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

// Command streams for the boundary tests, packet by packet, and a main memory to run them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace boundary_test {

using Bytes = std::vector<uint8_t>;

struct CommandStream {
  Bytes bytes;

  CommandStream& Bp(uint32_t word);  // BP address in bits 24-31
  CommandStream& Cp(uint8_t address, uint32_t value);
  CommandStream& Xf(uint16_t address, const std::vector<uint32_t>& values);
  CommandStream& XfFloats(uint16_t address, const std::vector<float>& values);
  CommandStream& Nops(size_t count);

  // One colour channel from the vertex colour, TEV stage 0 passing it on, depth test off,
  // colour and alpha writes on, no blending, the alpha test always passing, scissor and
  // viewport over the 640 x 528 EFB, identity matrices, an orthographic projection,
  // vertex format 0 with F32 xyz positions and RGBA8 colour 0, pixel format RGB8_Z24.
  CommandStream& Defaults();
  // One stage whose colour is konst selector `kcsel` and whose alpha is konst selector 0.
  CommandStream& KonstStage(unsigned kcsel);
  // The quad over the whole viewport (corners (+-1, +-1, 1)) in colour r << 24 | ... | a.
  CommandStream& ScreenQuad(uint32_t rgba);
  // An RGBA8 copy of the EFB rectangle (0, 0, width, height) to physical address `dest`.
  CommandStream& CopyRgba8(unsigned width, unsigned height, uint32_t dest);
  CommandStream& DrawDone();
};

// A copy's bytes: RGBA8 tiles of 64 bytes (16 alpha-red pairs, then 16 green-blue pairs).
// Texel (s, t) of a copy `width` texels wide: its red byte's offset.
uint32_t RedOffset(unsigned s, unsigned t, unsigned width);

}  // namespace boundary_test

#include "command_stream.h"

#include <bit>

namespace boundary_test {
namespace {

void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

CommandStream& CommandStream::Bp(uint32_t word) {
  bytes.push_back(0x61);
  PutU32(bytes, word);
  return *this;
}

CommandStream& CommandStream::Cp(uint8_t address, uint32_t value) {
  bytes.push_back(0x08);
  bytes.push_back(address);
  PutU32(bytes, value);
  return *this;
}

CommandStream& CommandStream::Xf(uint16_t address, const std::vector<uint32_t>& values) {
  bytes.push_back(0x10);
  PutU32(bytes, (static_cast<uint32_t>(values.size() - 1) << 16) | address);
  for (uint32_t v : values) PutU32(bytes, v);
  return *this;
}

CommandStream& CommandStream::XfFloats(uint16_t address, const std::vector<float>& values) {
  std::vector<uint32_t> words;
  for (float f : values) words.push_back(std::bit_cast<uint32_t>(f));
  return Xf(address, words);
}

CommandStream& CommandStream::Nops(size_t count) {
  bytes.insert(bytes.end(), count, 0x00);
  return *this;
}

CommandStream& CommandStream::Defaults() {
  Bp(0x00004010);  // one colour channel, one stage, cull back faces
  Bp(0x20000000 | (342u << 12) | 342u);  // scissor (0, 0) to (639, 527), each + 342
  Bp(0x21000000 | (981u << 12) | 869u);
  Bp(0x59000000 | (171u << 10) | 171u);
  Bp(0x40000000);  // depth test off
  Bp(0x41000018);  // colour and alpha writes, no blending, no dither
  Bp(0x42000000);
  Bp(0x43000000);  // RGB8_Z24
  Bp(0xF33F0000);  // alpha test: always and always
  Bp(0x2800003F);  // stage 0: no texture, colour channel 0
  Bp(0xC008FFFA);  // colour: d = rasterized colour
  Bp(0xC108FFD0);  // alpha: d = rasterized alpha
  Bp(0xF6000004);  // swap table 0: r g b a
  Bp(0xF700000E);
  Xf(0x1008, {1});  // one vertex colour
  Xf(0x1009, {1});
  Xf(0x100E, {1});  // channel 0 colour and alpha from the vertex
  Xf(0x1010, {1});
  XfFloats(0x0000, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  Xf(0x1018, {0});
  XfFloats(0x1020, {1, 0, 1, 0, -1, 0});
  Xf(0x1026, {1});
  XfFloats(0x101A, {320, -264, 16777215, 662, 606, 16777215});
  Cp(0x50, 0x2200);  // position and colour 0 direct
  Cp(0x60, 0);
  Cp(0x70, 0x40016009);  // xyz F32, colour RGBA8
  Cp(0x80, 0);
  Cp(0x90, 0);
  return *this;
}

CommandStream& CommandStream::KonstStage(unsigned kcsel) {
  Bp(0x00004010);  // one stage
  Bp(0xC008FFFE);  // colour: d = konst
  Bp(0xC108FFE0);  // alpha: d = konst
  return Bp(0xF6000004 | (kcsel << 4));
}

CommandStream& CommandStream::ScreenQuad(uint32_t rgba) {
  bytes.push_back(0x80);
  bytes.push_back(0x00);
  bytes.push_back(0x04);
  const float corners[4][3] = {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};
  for (const auto& c : corners) {
    for (float f : c) PutU32(bytes, std::bit_cast<uint32_t>(f));
    PutU32(bytes, rgba);
  }
  return *this;
}

CommandStream& CommandStream::CopyRgba8(unsigned width, unsigned height, uint32_t dest) {
  Bp(0x49000000);
  Bp(0x4A000000 | ((height - 1) << 10) | (width - 1));
  Bp(0x4D000000 | (2 * ((width + 3) / 4)));
  Bp(0x4B000000 | (dest >> 5));
  return Bp(0x52000000 | (12u << 3) | 3u);  // RGBA8 (6, stored rotated), clamps on
}

CommandStream& CommandStream::DrawDone() { return Bp(0x45000002); }

uint32_t RedOffset(unsigned s, unsigned t, unsigned width) {
  const uint32_t tiles = (width + 3) / 4;
  const uint32_t tile = (t / 4) * tiles + s / 4;
  return tile * 64 + ((t % 4) * 4 + s % 4) * 2 + 1;
}

}  // namespace boundary_test

/*
 * Turns register values and vertices into the words and bytes a PixelPipeline takes, and calls it
 * directly with no FIFO or thread between. Register loads collect in one shared state, which a
 * draw or a copy then reads, so they must come before it. Copies land in the memory buffer through
 * the callback given to the pipeline, and ReadTexel picks them up there. The constructor loads a
 * full set of defaults, so a test sets only what it wants different.
 */
#include "gpu_rig.h"

#include <bit>
#include <cstring>

namespace gputest {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutF32(std::vector<uint8_t>& out, float v) { PutU32(out, std::bit_cast<uint32_t>(v)); }

// Each stage has two registers, colour at 0xC0 + 2 * stage and alpha one above. Arguments are not
// masked, so a value too wide for its field would spill into the next. Example: (0, 15, 15, 15,
// 10) gives 0xC000FFFA.
uint32_t ColorCombinerWord(unsigned stage, unsigned a, unsigned b, unsigned c, unsigned d,
                           unsigned bias, unsigned op, bool clamp, unsigned scale, unsigned dest) {
  return ((0xC0u + 2 * stage) << 24) | (dest << 22) | (scale << 20) | (uint32_t{clamp} << 19) |
         (op << 18) | (bias << 16) | (a << 12) | (b << 8) | (c << 4) | d;
}

// The alpha inputs are three bits wide, not four, which leaves the low bits for rswap. Example:
// (0, 7, 7, 7, 5) gives 0xC100FFD0.
uint32_t AlphaCombinerWord(unsigned stage, unsigned a, unsigned b, unsigned c, unsigned d,
                           unsigned bias, unsigned op, bool clamp, unsigned scale, unsigned dest,
                           unsigned rswap) {
  return ((0xC1u + 2 * stage) << 24) | (dest << 22) | (scale << 20) | (uint32_t{clamp} << 19) |
         (op << 18) | (bias << 16) | (a << 13) | (b << 10) | (c << 7) | (d << 4) | rswap;
}

// Components are 11-bit two's complement, so -1 becomes 0x7FF. Red and alpha share the even
// register, blue and green the odd one; bit 23 marks a konst colour.
std::array<uint32_t, 2> TevRegisterWords(unsigned i, int r, int g, int b, int a, bool konst) {
  const uint32_t type = konst ? 1u << 23 : 0;
  auto f = [](int v) { return static_cast<uint32_t>(v) & 0x7FF; };
  return {((0xE0u + 2 * i) << 24) | type | (f(a) << 12) | f(r),
          ((0xE1u + 2 * i) << 24) | type | (f(g) << 12) | f(b)};
}

GpuRig::GpuRig(bool per_pixel_reference)
    : memory(kMemoryBytes),
      pipeline(
          [this](uint32_t physical, uint32_t length) -> uint8_t* {
            // The sum is taken in 64 bits because a 32-bit one could wrap round to a small,
            // seemingly valid end.
            if (uint64_t{physical} + length > memory.size()) return nullptr;
            return memory.data() + physical;
          },
          hostgpu::PipelineOptions{per_pixel_reference}) {
  SetDefaults();
}

// The value is stored before the pipeline is told, since OnBpWrite gets the state and must find
// the new word in it.
void GpuRig::Bp(uint32_t word) {
  const uint8_t address = static_cast<uint8_t>(word >> 24);
  state.bp[address] = word & 0xFFFFFF;
  pipeline.OnBpWrite(state, address);
}

void GpuRig::Cp(uint8_t address, uint32_t value) { state.cp[address] = value; }

void GpuRig::Xf(uint16_t address, uint32_t value) {
  if (address < 0x800)
    state.xf_mem[address] = value;
  else
    state.xf_regs[address - 0x1000] = value;
}

void GpuRig::XfFloat(uint16_t address, float value) { Xf(address, std::bit_cast<uint32_t>(value)); }

// The y scale is negative because clip space points up and EFB rows count down. The defaults give
// scales 320 and -264 and centres 662 and 606, with the 342 offset included.
void GpuRig::SetViewport(float x, float y, float width, float height, float near_z, float far_z) {
  XfFloat(0x101A, width * 0.5f);
  XfFloat(0x101B, -height * 0.5f);
  XfFloat(0x101C, (far_z - near_z) * 16777215.0f);
  XfFloat(0x101D, x + 342.0f + width * 0.5f);
  XfFloat(0x101E, y + 342.0f + height * 0.5f);
  XfFloat(0x101F, far_z * 16777215.0f);
}

void GpuRig::SetScissor(int left, int top, int right, int bottom) {
  Bp((0x20u << 24) | (uint32_t(left + 342) << 12) | uint32_t(top + 342));
  Bp((0x21u << 24) | (uint32_t(right + 342) << 12) | uint32_t(bottom + 342));
}

void GpuRig::SetPixelFormat(unsigned format) { Bp((0x43u << 24) | format); }

void GpuRig::SetDefaults() {
  Bp(0x00004010);  // one colour channel, one stage, cull back faces
  SetScissor(0, 0, 639, 527);
  // The scissor offset counts in steps of two: 171 * 2 = 342 cancels the 342 that SetViewport and
  // SetScissor add.
  Bp((0x59u << 24) | (171u << 10) | 171u);
  Bp(0x40000017);  // depth test LEQUAL, writes on
  Bp(0x410004B8);  // colour and alpha writes, blending off
  Bp(0x42000000);
  SetPixelFormat(0);
  Bp(0xF33F0000);                            // alpha test: always and always
  Bp(0x2800003F);                            // stage 0: no texture, colour channel 0
  Bp(ColorCombinerWord(0, 15, 15, 15, 10));  // pass the rasterized colour
  Bp(AlphaCombinerWord(0, 7, 7, 7, 5));
  Bp(0xF6000004);  // swap table 0: r g b a
  Bp(0xF700000E);
  for (unsigned i = 0; i < 4; ++i)
    for (uint32_t w : TevRegisterWords(i, 0, 0, 0, 0, false)) Bp(w);
  Bp(0x4F00FF00);  // clear colour (0, 0x27, 0, 0xFF), depth 0xFFFFFF
  Bp(0x50002700);
  Bp(0x51FFFFFF);

  Xf(0x1008, 1);  // the vertex carries one colour
  Xf(0x1009, 1);
  Xf(0x100E, 1);  // colour and alpha of channel 0 from the vertex
  Xf(0x1010, 1);
  Xf(0x100C, 0xFFFFFFFF);
  Xf(0x1018, 0);
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  for (uint16_t i = 0; i < 12; ++i) XfFloat(i, identity[i]);
  // Keeps x and y and negates z, so with the viewport below z = 1 lands at depth 0 and z = 0 at
  // 0xFFFFFF.
  const float ortho[6] = {1, 0, 1, 0, -1, 0};
  for (uint16_t i = 0; i < 6; ++i) XfFloat(0x1020 + i, ortho[i]);
  Xf(0x1026, 1);
  SetViewport(0, 0, 640, 528, 0, 1);

  Cp(0x50, 0x2200);  // position and colour 0 direct
  Cp(0x60, 0);
  Cp(0x70, 0x40016009);  // xyz F32, colour RGBA8
  Cp(0x80, 0);
  Cp(0x90, 0);
}

void GpuRig::Draw(uint8_t opcode, uint16_t count, const std::vector<uint8_t>& vertices) {
  pipeline.Draw(state, opcode, count, vertices.data(), vertices.size());
}

// Sets the vertex layout again, so a quad draws correctly even after a test has changed it; the
// layout stays set afterwards.
void GpuRig::DrawQuad(const std::array<QuadVertex, 4>& v, uint32_t rgba) {
  Cp(0x50, 0x2200);
  Cp(0x70, 0x40016009);
  std::vector<uint8_t> bytes;
  for (const QuadVertex& q : v) {
    PutF32(bytes, q.x);
    PutF32(bytes, q.y);
    PutF32(bytes, q.z);
    PutU32(bytes, rgba);
  }
  Draw(0x80, 4, bytes);
}

// The corners run clockwise on screen, so the default culling keeps them. With the default
// viewport their depth is 0, which passes LEQUAL even over an earlier quad.
void GpuRig::DrawScreenQuad(uint32_t rgba) {
  DrawQuad({{{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}}, rgba);
}

// Writing 0x52 starts the copy, so the rectangle, stride and destination must be loaded first. The
// stride counts 32-byte units, two for each 4-texel tile: width 16 gives 8. The destination loses
// its low five bits and so must be a multiple of 32.
void GpuRig::CopyRgba8(int left, int top, int width, int height, uint32_t dest, bool clear) {
  Bp((0x49u << 24) | (uint32_t(top) << 10) | uint32_t(left));
  Bp((0x4Au << 24) | (uint32_t(height - 1) << 10) | uint32_t(width - 1));
  Bp((0x4Du << 24) | uint32_t(2 * ((width + 3) / 4)));
  Bp((0x4Bu << 24) | (dest >> 5));
  Bp((0x52u << 24) | (12u << 3) | 3u | (clear ? 1u << 11 : 0u));
}

// A 4 x 4 tile takes 64 bytes: 32 of alpha and red pairs, then 32 of green and blue pairs. For (5,
// 2) at width 16 and dest 0, base is 32 and offset 82, so alpha is at 82, red at 83, green at 114
// and blue at 115. The width must be the copied one, or the tile rows are misplaced.
Rgba GpuRig::ReadTexel(int s, int t, int width, uint32_t dest) const {
  const uint32_t tiles = static_cast<uint32_t>(width + 3) / 4;
  const uint32_t base = ((t / 4) * tiles + (s / 4)) * 32;
  const uint32_t offset = dest + (base + (t % 4) * 4 + (s % 4)) * 2;
  return Rgba{memory[offset + 1], memory[offset + 32], memory[offset + 33], memory[offset]};
}

}  // namespace gputest

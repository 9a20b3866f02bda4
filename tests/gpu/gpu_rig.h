// A GPU model driven the way the command processor drives it, with a plain buffer as main
// memory, and the start state that the SDK start-up and the toolkit leave behind.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/efb/efb.h"
#include "gpu/gpu_state.h"
#include "gpu/pixel_pipeline.h"

namespace gputest {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct QuadVertex {
  float x, y, z;
};

class GpuRig {
 public:
  static constexpr size_t kMemoryBytes = 2u << 20;

  explicit GpuRig(bool per_pixel_reference = false);

  // Register loads, each followed by what the command processor does after it.
  void Bp(uint32_t word);  // BP address in bits 24-31
  void Cp(uint8_t address, uint32_t value);
  void Xf(uint16_t address, uint32_t value);
  void XfFloat(uint16_t address, float value);

  // Start state: one colour channel from the vertex colour, TEV stage 0 passing it on,
  // depth test LEQUAL with writes, colour and alpha writes on, no blending, alpha test
  // always passing, cull back faces, scissor and viewport over the whole 640 x 528 EFB,
  // identity position matrix, the orthographic projection (1, 0, 1, 0, -1, 0), vertex
  // format 0 with F32 xyz positions and RGBA8 colour 0, pixel format RGB8_Z24.
  void SetDefaults();

  void SetViewport(float x, float y, float width, float height, float near_z, float far_z);
  void SetScissor(int left, int top, int right, int bottom);  // inclusive EFB pixels
  void SetPixelFormat(unsigned format);

  // A quad of vertex format 0 (positions xyz F32, colour RGBA8 packed r << 24 | ... | a).
  void DrawQuad(const std::array<QuadVertex, 4>& v, uint32_t rgba);
  // The toolkit's default quad: corners (+-1, +-1, 1), covering the viewport.
  void DrawScreenQuad(uint32_t rgba);
  // A raw draw command.
  void Draw(uint8_t opcode, uint16_t count, const std::vector<uint8_t>& vertices);

  // An RGBA8 texture copy of the EFB rectangle to `dest`, with the stride of its width.
  void CopyRgba8(int left, int top, int width, int height, uint32_t dest = 0, bool clear = false);
  // Reads texel (s, t) of an RGBA8 copy `width` texels wide at `dest`.
  Rgba ReadTexel(int s, int t, int width, uint32_t dest = 0) const;

  hostgpu::EfbPixel Pixel(int x, int y) const { return pipeline.efb().Get(x, y); }

  hostgpu::GpuState state;
  std::vector<uint8_t> memory;
  hostgpu::PixelPipeline pipeline;
};

// Big-endian vertex bytes.
void PutF32(std::vector<uint8_t>& out, float v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);

// BP words of the TEV combiners of stage s.
uint32_t ColorCombinerWord(unsigned stage, unsigned a, unsigned b, unsigned c, unsigned d,
                           unsigned bias = 0, unsigned op = 0, bool clamp = false,
                           unsigned scale = 0, unsigned dest = 0);
uint32_t AlphaCombinerWord(unsigned stage, unsigned a, unsigned b, unsigned c, unsigned d,
                           unsigned bias = 0, unsigned op = 0, bool clamp = false,
                           unsigned scale = 0, unsigned dest = 0, unsigned rswap = 0);
// The two BP words of TEV register (or konst colour) i.
std::array<uint32_t, 2> TevRegisterWords(unsigned i, int r, int g, int b, int a, bool konst);

}  // namespace gputest

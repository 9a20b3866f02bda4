// The GX test toolkit: the GPU's fixed start state, screen quads, the test buffer that
// receives EFB copies, and the capture of a TEV stage's full signed output.
#pragma once

#include <gccore.h>

#include "gxtest/BPMemory.h"

namespace GXTest {

// Four values seen as colour channels or as coordinates. With u8, one texel read back;
// with int, one measured TEV result (each channel -1024..1023).
template <typename T>
union Vec4
{
  struct
  {
    T r, g, b, a;
  };
  struct
  {
    T x, y, z, w;
  };
};

// 640 x 528 texels of RGBA8, 32-byte aligned; allocated by Init and never freed.
extern u32* test_buffer;

// Brings the GPU into the toolkit's start state and allocates the test buffer. Call once.
void Init();

// Hook for showing the EFB; there is no video output, so it does nothing.
void DebugDisplayEfbContents();

// One screen quad: vertices top-left 0, top-right 1, bottom-right 2, bottom-left 3 in the
// orthographic space set up by Init (y grows upwards), with an optional flat colour.
class Quad
{
public:
  Quad();

  Quad& VertexTopLeft(f32 x, f32 y, f32 z);
  Quad& VertexTopRight(f32 x, f32 y, f32 z);
  Quad& VertexBottomRight(f32 x, f32 y, f32 z);
  Quad& VertexBottomLeft(f32 x, f32 y, f32 z);
  Quad& AtDepth(f32 depth);
  Quad& ColorRGBA(u8 r, u8 g, u8 b, u8 a);

  // Writes vertex format 0, the projection and the quad itself into the FIFO.
  void Draw();

private:
  Quad& SetVertex(int i, f32 vx, f32 vy, f32 vz);

  f32 x[4];
  f32 y[4];
  f32 z[4];
  bool has_color;
  u32 color;
};

// Queues a copy of the EFB rectangle with the given inclusive bounds into the test buffer
// as an RGBA8 texture, after zeroing the whole buffer. Does not wait.
void CopyToTestBuffer(int left_most_pixel, int top_most_pixel, int right_most_pixel,
                      int bottom_most_pixel);

// Texel (s, t) of the RGBA8 copy, `width` texels wide, that filled the test buffer.
Vec4<u8> ReadTestBuffer(int s, int t, int width);

// The full signed output (-1024..1023 per channel) of the stage whose combiner words are
// `last_cc` and `last_ac`; the caller has written its whole configuration already.
Vec4<int> GetTevOutput(const GenMode& genmode, const TevStageCombiner::ColorCombiner& last_cc,
                       const TevStageCombiner::AlphaCombiner& last_ac);

}  // namespace GXTest

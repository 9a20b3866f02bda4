// The transform unit: position matrix, projection, viewport and the colour channels (with
// lighting off).
#pragma once

#include <cstdint>

#include "../gpu_state.h"
#include "../vertex_loader/vertex_loader.h"

namespace hostgpu {

// Where one colour channel takes its colour and alpha from, lighting being off.
struct ChannelSetup {
  bool color_from_vertex = false;  // matsource of the colour control word
  bool alpha_from_vertex = false;  // matsource of the alpha control word
  uint8_t material[4] = {};        // material register, r g b a
};

struct TransformSetup {
  bool clipping = true;       // XF 0x1005 bit 0 clear: clip against the view volume
  unsigned matrix_index = 0;  // current position matrix (XF 0x1018 bits 0-5)
  bool orthographic = true;
  float projection[6] = {};
  float viewport[6] = {};  // x scale, y scale, z scale, x offset, y offset, z offset
  unsigned channel_count = 0;
  ChannelSetup channels[2];
};

// A vertex in screen space: x and y in the rasterizer's coordinates (the 342 offset
// included, y downwards), z the window depth before it is limited to 24 bits.
struct ScreenVertex {
  float x = 0, y = 0, z = 0;
  bool valid = false;        // finite and in front of the eye
  float clip[4] = {};        // the position after the projection: x, y, z, w
  uint8_t color[2][4] = {};  // colour channels 0 and 1 after the channel stage
};

TransformSetup DecodeTransform(const GpuState& state);

// Reports where the transform unit's description of the incoming vertex (XF 0x1008, 0x1009)
// disagrees with what the vertex descriptor sends and the gen mode rasterizes.
void CheckVertexDescription(const GpuState& state, const VertexLayout& layout);

ScreenVertex TransformVertex(const GpuState& state, const TransformSetup& setup,
                             const LoadedVertex& vertex);

// Sets x, y, z and valid of `v` from its clip position through the viewport.
void ProjectToWindow(const TransformSetup& setup, ScreenVertex& v);

}  // namespace hostgpu

/*
 * Turns XF registers into a TransformSetup and uses it to carry loaded vertices to window space.
 * DecodeTransform must run after the registers are written and before TransformVertex, which takes
 * the decoded setup but still reads matrices directly from XF memory. Each vertex passes through
 * position matrix, projection and viewport, then picks its channel colours. State the model does
 * not cover is passed to ReportUnsupported, and the code then carries on with the values it has.
 */
#include "transform.h"

#include <cmath>

#include <tevtest/registers.h>

#include "../bits.h"
#include "../diagnostics.h"

namespace hostgpu {
namespace {

void UnpackRgba8(uint32_t word, uint8_t rgba[4]) {
  rgba[0] = static_cast<uint8_t>(word >> 24);
  rgba[1] = static_cast<uint8_t>(word >> 16);
  rgba[2] = static_cast<uint8_t>(word >> 8);
  rgba[3] = static_cast<uint8_t>(word);
}

// Takes the full XF address; xf_regs starts at TEVTEST_XF_REGISTER_FIRST, so a lower address would
// wrap around and index far outside it.
uint32_t Xf(const GpuState& state, unsigned address) {
  return state.xf_regs[address - TEVTEST_XF_REGISTER_FIRST];
}

}  // namespace

TransformSetup DecodeTransform(const GpuState& state) {
  TransformSetup s;
  const uint32_t clip_mode = Xf(state, TEVTEST_XF_CLIP_MODE);
  s.clipping = Bits(clip_mode, 0, 1) == 0;
  if (Bits(clip_mode, 1, 31) != 0) ReportUnsupported(Unsupported::kClipModeBits);
  s.matrix_index = Bits(Xf(state, TEVTEST_XF_POSITION_MATRIX_INDEX), 0, 6);
  for (unsigned i = 0; i < 6; ++i)
    s.projection[i] = WordAsFloat(Xf(state, TEVTEST_XF_PROJECTION_FIRST + i));
  s.orthographic = Bits(Xf(state, TEVTEST_XF_PROJECTION_TYPE), 0, 1) != 0;
  for (unsigned i = 0; i < 6; ++i)
    s.viewport[i] = WordAsFloat(Xf(state, TEVTEST_XF_VIEWPORT_FIRST + i));
  // Two bits can hold 3, but the channel loops stop at two, so 3 enables the same channels as 2.
  s.channel_count = Bits(Xf(state, TEVTEST_XF_COLOR_CHANNEL_COUNT), 0, 2);
  for (unsigned ch = 0; ch < 2; ++ch) {
    const uint32_t color_ctrl = Xf(state, TEVTEST_XF_COLOR_CONTROL_FIRST + ch);
    const uint32_t alpha_ctrl = Xf(state, TEVTEST_XF_ALPHA_CONTROL_FIRST + ch);
    // Lighting matters only on enabled channels; a disabled one is still decoded, but
    // TransformVertex skips it.
    if (ch < s.channel_count && (Bits(color_ctrl, 1, 1) || Bits(alpha_ctrl, 1, 1)))
      ReportUnsupported(Unsupported::kLighting);
    s.channels[ch].color_from_vertex = Bits(color_ctrl, 0, 1) != 0;
    s.channels[ch].alpha_from_vertex = Bits(alpha_ctrl, 0, 1) != 0;
    UnpackRgba8(Xf(state, TEVTEST_XF_MATERIAL_COLOR_FIRST + ch), s.channels[ch].material);
  }
  return s;
}

void CheckVertexDescription(const GpuState& state, const VertexLayout& layout) {
  // XF 0x1008 bits 0-1: the number of colours in each vertex (colour 1 counts as the second).
  const bool color0 = layout.attrs[kColor0].presence != AttrPresence::None;
  const bool color1 = layout.attrs[kColor1].presence != AttrPresence::None;
  const unsigned sent = color1 ? 2 : color0 ? 1 : 0;
  if (Bits(Xf(state, TEVTEST_XF_VERTEX_COUNTS), 0, 2) != sent)
    ReportUnsupported(Unsupported::kVertexColorCountMismatch);
  if (Bits(state.bp[TEVTEST_BP_GEN_MODE], TEVTEST_GEN_MODE_COLOR_CHANNELS) !=
      Bits(Xf(state, TEVTEST_XF_COLOR_CHANNEL_COUNT), 0, 2))
    ReportUnsupported(Unsupported::kColorChannelCountMismatch);
}

ScreenVertex TransformVertex(const GpuState& state, const TransformSetup& s,
                             const LoadedVertex& v) {
  ScreenVertex out;
  const unsigned index = v.has_pos_matrix ? v.pos_matrix : s.matrix_index;
  // The index counts rows of four words, not whole matrices: index 3 starts at word 12, right
  // after the matrix at index 0. The largest register index, 63, reads words 252 to 263.
  const uint32_t* m = &state.xf_mem[4 * index];  // 3 rows of 4, row-major
  float eye[3];
  for (unsigned r = 0; r < 3; ++r) {
    eye[r] = WordAsFloat(m[4 * r + 0]) * v.position[0] + WordAsFloat(m[4 * r + 1]) * v.position[1] +
             WordAsFloat(m[4 * r + 2]) * v.position[2] + WordAsFloat(m[4 * r + 3]);
  }
  const float* p = s.projection;
  float cx, cy, cz, w;
  if (s.orthographic) {
    cx = p[0] * eye[0] + p[1];
    cy = p[2] * eye[1] + p[3];
    cz = p[4] * eye[2] + p[5];
    w = 1.0f;
  } else {
    // In perspective the second and fourth terms scale with eye z, whereas in the orthographic
    // case they are constant offsets.
    cx = p[0] * eye[0] + p[1] * eye[2];
    cy = p[2] * eye[1] + p[3] * eye[2];
    cz = p[4] * eye[2] + p[5];
    // The eye looks down negative z, so a point at z = -5 gets w = 5, and one behind the eye gets
    // a negative w that ProjectToWindow marks invalid.
    w = -eye[2];
  }
  out.clip[0] = cx;
  out.clip[1] = cy;
  out.clip[2] = cz;
  out.clip[3] = w;
  // Needs all four clip components set, and must come before the depth check, which reads the
  // resulting z and valid.
  ProjectToWindow(s, out);
  // With clipping on, the clipper keeps depth within the range; with it off the hardware
  // lets it overflow, which the model does not reproduce.
  if (!s.clipping && out.valid && (out.z < 0.0f || out.z > 16777215.0f))
    ReportUnsupported(Unsupported::kDepthClipping);

  for (unsigned ch = 0; ch < 2; ++ch) {
    uint8_t* c = out.color[ch];
    if (ch >= s.channel_count) continue;  // a channel that is not enabled reads 0
    const ChannelSetup& cs = s.channels[ch];
    static constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
    // White stands in for an absent vertex colour so shading can continue; the gap is reported
    // only if colour or alpha really comes from the vertex.
    const uint8_t* vertex_color = v.has_color[ch] ? v.color[ch] : kWhite;
    if ((cs.color_from_vertex || cs.alpha_from_vertex) && !v.has_color[ch])
      ReportUnsupported(Unsupported::kMissingVertexColor);
    // Colour and alpha choose their sources separately, so vertex colour can be paired with the
    // material's alpha.
    const uint8_t* rgb = cs.color_from_vertex ? vertex_color : cs.material;
    const uint8_t* alpha = cs.alpha_from_vertex ? vertex_color : cs.material;
    c[0] = rgb[0];
    c[1] = rgb[1];
    c[2] = rgb[2];
    c[3] = alpha[3];
  }
  return out;
}

// Reads only the clip position, so it can be reapplied whenever that changes. For example, clip x
// = 1 and w = 2 with scale 320 and offset 662 give x = 822.
void ProjectToWindow(const TransformSetup& s, ScreenVertex& v) {
  const float* vp = s.viewport;
  const float w = v.clip[3];
  v.x = v.clip[0] / w * vp[0] + vp[3];
  v.y = v.clip[1] / w * vp[1] + vp[4];
  v.z = v.clip[2] / w * vp[2] + vp[5];
  // The division has already happened, so x, y and z may be infinite or NaN when w is zero;
  // callers must test valid before using them.
  v.valid = w > 0 && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace hostgpu

/*
 * Turns draw commands into EFB pixels and carries out the register writes that take effect at
 * once. A draw first runs the vertex stage, which fills arrays that share one vertex index: screen
 * vertex, outcode and snapped position. The registers are then decoded into a shared draw context,
 * and the primitive is split into triangles, or kept whole where a quad is a rectangle. Triangles
 * that leave the view volume pass through the clipper on the way. The vertex arrays outlive the
 * draw so that a repeat can reuse them, and TEV colour loads must arrive in order with the draws
 * they affect.
 */
#include "pixel_pipeline.h"

#include <vector>

#include <tevtest/registers.h>

#include "bits.h"
#include "clipper/clipper.h"
#include "diagnostics.h"
#include "efb/efb.h"
#include "efb_copy/efb_copy.h"
#include "tev/tev.h"
#include "triangle_drawing.h"
#include "vertex_loader/vertex_layout_cache.h"
#include "vertex_stage_memo.h"
#include "vertex_loader/vertex_loader.h"

namespace hostgpu {

struct PixelPipeline::Impl {
  Impl(MemoryResolver m, PipelineOptions o) : memory(std::move(m)), options(o) {}

  void Draw(const GpuState& state, uint8_t opcode, uint16_t count, const uint8_t* data,
            size_t size);
  void DrawTriangle(const TriangleVertices& t, const UniformFragment* uniform);
  bool MakeTriangle(size_t i0, size_t i1, size_t i2, TriangleVertices& t) const;
  // Triangle i0, i1, i2 of the draw, clipped when it leaves the view volume.
  void AssembleTriangle(size_t i0, size_t i1, size_t i2, const UniformFragment* uniform);
  // Loads, transforms, classifies against the view volume and snaps the draw's vertices
  // into `screen`, `outcodes`, `snapped` and `snapped_ok` (or keeps them, with `transform`,
  // when the draw repeats the previous one); returns how many.
  size_t RunVertexStage(const GpuState& state, uint8_t opcode, uint16_t count,
                        const uint8_t* data, size_t size);

  MemoryResolver memory;
  PipelineOptions options;
  Efb efb;
  // Kept apart from `state.bp` because one address serves both a colour and a konst register,
  // chosen by a bit of the content; the last word written there cannot give both.
  TevRegisterFile tev_registers;
  VertexLayoutCache layouts;
  VertexStageMemo vertex_memo;
  uint64_t draws = 0;
  DrawContext ctx;
  std::vector<LoadedVertex> loaded;
  std::vector<ScreenVertex> screen;
  std::vector<FixedPoint> snapped;
  std::vector<bool> snapped_ok;
  std::vector<unsigned> outcodes;
  // The clipper reads this too, so a repeated draw that skips the vertex stage still depends on
  // the values decoded for the earlier one.
  TransformSetup transform;
  // Scratch for one triangle at a time. Triangles point into `clipped`, so each must be drawn
  // before the next one is assembled.
  ScreenVertex clipped[kMaxClippedVertices];
  FixedPoint clipped_snapped[kMaxClippedVertices];
};

namespace {

// The values are bits 3-5 of the opcode: 0x98 gives 3, a strip.
enum Primitive : unsigned { kQuads = 0, kQuads2 = 1, kTriangles = 2, kStrip = 3, kFan = 4 };

}  // namespace

size_t PixelPipeline::Impl::RunVertexStage(const GpuState& state, uint8_t opcode, uint16_t count,
                                           const uint8_t* data, size_t size) {
  // The previous draw's screen vertices still stand when this one repeats it.
  if (!options.per_pixel_reference && vertex_memo.Repeats(state, opcode, count, data, size))
    return screen.size();
  // Dropped before the arrays are overwritten. A draw that is not remembered at the end would
  // otherwise leave a memo describing vertices that are gone.
  vertex_memo.Forget();
  const VertexLayout& layout = layouts.For(state, opcode & 7);
  loaded.clear();
  const size_t n = LoadVertices(layout, data, size, count, loaded);
  // `screen` keeps its old size here, so callers must go by the returned count.
  if (n < 3) return n;

  transform = DecodeTransform(state);
  CheckVertexDescription(state, layout);
  screen.resize(n);
  snapped.resize(n);
  snapped_ok.assign(n, false);
  outcodes.assign(n, 0);
  bool out_of_range = false;
  for (size_t i = 0; i < n; ++i) {
    screen[i] = TransformVertex(state, transform, loaded[i]);
    outcodes[i] = ClipOutcode(transform, screen[i]);
    snapped_ok[i] = SnapVertex(screen[i], snapped[i]);
    // A vertex outside the view volume is the clipper's; any other must be in range.
    out_of_range = out_of_range || (!snapped_ok[i] && outcodes[i] == 0);
  }
  // Reported once per draw, however many vertices are affected. The draw goes on, and MakeTriangle
  // drops the triangles that use them.
  if (out_of_range) ReportUnsupported(Unsupported::kOutOfRangeVertex);
  // A draw whose layout carries a kPosMatIdx attribute is not remembered, so even an identical
  // successor runs the whole stage again.
  if (layout.attrs[kPosMatIdx].presence == AttrPresence::None)
    vertex_memo.Remember(state, opcode, count, data, size);
  return n;
}

// Fills `t` with pointers into `screen`, which hold until the next vertex stage. On false, `t` may
// be partly filled and must not be drawn.
bool PixelPipeline::Impl::MakeTriangle(size_t i0, size_t i1, size_t i2, TriangleVertices& t) const {
  const size_t idx[3] = {i0, i1, i2};
  for (int k = 0; k < 3; ++k) {
    if (!snapped_ok[idx[k]]) return false;
    t.v[k] = &screen[idx[k]];
    t.p[k] = snapped[idx[k]];
  }
  return true;
}

void PixelPipeline::Impl::AssembleTriangle(size_t i0, size_t i1, size_t i2,
                                           const UniformFragment* uniform) {
  TriangleVertices t;
  const unsigned codes[3] = {outcodes[i0], outcodes[i1], outcodes[i2]};
  // One outcode bit on any corner is enough to send the triangle to the clipper.
  if ((codes[0] | codes[1] | codes[2]) == 0) {
    if (MakeTriangle(i0, i1, i2, t)) DrawTriangle(t, uniform);
    return;
  }
  const ScreenVertex* const corners[3] = {&screen[i0], &screen[i1], &screen[i2]};
  // Fewer than three vertices back means nothing is left to draw, and the fan loop does not run.
  const size_t n = ClipTriangle(transform, corners, codes, clipped);
  bool ok[kMaxClippedVertices];
  for (size_t i = 0; i < n; ++i) ok[i] = SnapVertex(clipped[i], clipped_snapped[i]);
  // The clipped polygon is convex and keeps the triangle's order: a fan around its first
  // vertex.
  for (size_t i = 1; i + 1 < n; ++i) {
    // A vertex that fails to snap costs the fan triangles that touch it, and a bad first vertex
    // costs them all. Five vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
    if (!ok[0] || !ok[i] || !ok[i + 1]) {
      ReportUnsupported(Unsupported::kOutOfRangeVertex);
      continue;
    }
    const size_t idx[3] = {0, i, i + 1};
    for (int k = 0; k < 3; ++k) {
      t.v[k] = &clipped[idx[k]];
      t.p[k] = clipped_snapped[idx[k]];
    }
    DrawTriangle(t, uniform);
  }
}

void PixelPipeline::Impl::DrawTriangle(const TriangleVertices& t, const UniformFragment* uniform) {
  if (options.per_pixel_reference)
    DrawTriangleReference(ctx, t);
  else if (uniform != nullptr)
    DrawTriangleUniform(ctx, t, *uniform);
  else
    DrawTriangleSpans(ctx, t);
}

void PixelPipeline::Impl::Draw(const GpuState& state, uint8_t opcode, uint16_t count,
                               const uint8_t* data, size_t size) {
  const unsigned primitive = Bits(opcode, 3, 3);
  // Turned away before the vertex stage, so the memo and its arrays still describe the last draw
  // that ran it.
  if (primitive > kFan) {
    ReportUnsupported(Unsupported::kLinesAndPoints);
    return;
  }
  const size_t n = RunVertexStage(state, opcode, count, data, size);
  if (n < 3) return;

  const uint32_t gen_mode = state.bp[TEVTEST_BP_GEN_MODE];
  if (Bits(gen_mode, 8, 1)) ReportUnsupported(Unsupported::kFlatShading);
  if (Bits(gen_mode, 9, 1)) ReportUnsupported(Unsupported::kMultisampling);
  ctx.window = DecodeRasterWindow(state);
  ctx.cull_mode = Bits(gen_mode, 14, 2);
  DecodeTevInto(state, tev_registers, ctx.tev);
  ctx.pe = DecodePixelEngine(state);
  ctx.efb = &efb;
  // Tested after the decoding, so unsupported TEV settings are reported even for a draw that can
  // touch no pixel.
  if (ctx.window.clip.Empty()) return;

  // A draw whose vertices all carry the same colours and depth has the same TEV inputs at
  // every pixel (texturing is not modelled), so it is shaded once.
  UniformFragment uniform_fragment;
  // Null means the colour has to be worked out across the triangle. Otherwise it points at the
  // local above and is good for this call alone.
  const UniformFragment* uniform = nullptr;
  if (!options.per_pixel_reference && VerticesAreUniform(screen.data(), n)) {
    uniform_fragment = ShadeUniform(ctx, screen[0]);
    uniform = &uniform_fragment;
  }

  switch (primitive) {
    case kQuads:
    case kQuads2:
      // An incomplete last quad is dropped: with n = 10, quads start at 0 and 4.
      for (size_t q = 0; q + 3 < n; q += 4) {
        const bool inside =
            (outcodes[q] | outcodes[q + 1] | outcodes[q + 2] | outcodes[q + 3]) == 0;
        // QuadAsRectangle reads four snapped corners in a row, so each must have snapped, and none
        // may need clipping.
        if (uniform != nullptr && inside && snapped_ok[q] && snapped_ok[q + 1] &&
            snapped_ok[q + 2] && snapped_ok[q + 3]) {
          PixelRect rect;
          bool clockwise;
          if (QuadAsRectangle(&snapped[q], rect, clockwise)) {
            DrawRectangleUniform(ctx, rect, clockwise, *uniform);
            continue;
          }
        }
        // The diagonal must run from q to q + 2, the split QuadAsRectangle assumes, or the two
        // ways would differ in coverage.
        AssembleTriangle(q, q + 1, q + 2, uniform);
        AssembleTriangle(q, q + 2, q + 3, uniform);
      }
      break;
    case kTriangles:
      for (size_t i = 0; i + 2 < n; i += 3) AssembleTriangle(i, i + 1, i + 2, uniform);
      break;
    case kStrip:
      // Every other triangle of a strip is taken in reverse so that all keep one facing.
      for (size_t i = 0; i + 2 < n; ++i) {
        // For i = 1 the corners go in as 2, 1, 3.
        if (i & 1)
          AssembleTriangle(i + 1, i, i + 2, uniform);
        else
          AssembleTriangle(i, i + 1, i + 2, uniform);
      }
      break;
    case kFan:
      for (size_t i = 1; i + 1 < n; ++i) AssembleTriangle(0, i, i + 1, uniform);
      break;
  }
}

PixelPipeline::PixelPipeline(MemoryResolver memory)
    : PixelPipeline(std::move(memory), PipelineOptions{}) {}

PixelPipeline::PixelPipeline(MemoryResolver memory, PipelineOptions options)
    : impl_(std::make_unique<Impl>(std::move(memory), options)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
PixelPipeline::~PixelPipeline() = default;

void PixelPipeline::OnBpWrite(const GpuState& state, uint8_t address) {
  if (IsTevColour(address)) {
    impl_->tev_registers.Load(address, state.bp[address]);
  } else if (IsCopyTrigger(address)) {
    // The copy runs at once, on the EFB as the draws before it left it.
    ExecuteEfbCopy(state, impl_->efb, impl_->memory, !impl_->options.per_pixel_reference);
  }
}

void PixelPipeline::Draw(const GpuState& state, uint8_t opcode, uint16_t vertex_count,
                         const uint8_t* vertices, size_t size) {
  // Counted before any check, so refused primitives and draws with too few vertices are included.
  ++impl_->draws;
  impl_->Draw(state, opcode, vertex_count, vertices, size);
}

const Efb& PixelPipeline::efb() const { return impl_->efb; }

uint64_t PixelPipeline::draw_count() const { return impl_->draws; }

}  // namespace hostgpu

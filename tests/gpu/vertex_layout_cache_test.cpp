// The cached vertex layouts follow every change of the CP words they are made from.
#include <gtest/gtest.h>

#include <random>

#include <tevtest/command_stream.h>

#include "gpu/vertex_loader/vertex_layout.h"
#include "gpu/vertex_loader/vertex_layout_cache.h"

namespace {

using hostgpu::GpuState;
using hostgpu::VertexLayout;

void ExpectSameLayout(const VertexLayout& a, const VertexLayout& b, int step) {
  ASSERT_EQ(a.stride, b.stride) << "step " << step;
  ASSERT_EQ(a.has_indexed, b.has_indexed) << "step " << step;
  for (size_t i = 0; i < a.attrs.size(); ++i) {
    ASSERT_EQ(a.attrs[i].presence, b.attrs[i].presence) << "step " << step << " attr " << i;
    ASSERT_EQ(a.attrs[i].offset, b.attrs[i].offset) << "step " << step << " attr " << i;
    ASSERT_EQ(a.attrs[i].size, b.attrs[i].size) << "step " << step << " attr " << i;
    ASSERT_EQ(a.attrs[i].format, b.attrs[i].format) << "step " << step << " attr " << i;
    ASSERT_EQ(a.attrs[i].frac, b.attrs[i].frac) << "step " << step << " attr " << i;
  }
}

// Random changes of one word at a time (often back to an earlier value), each followed by a
// look-up of a random vertex format, must always give what ComputeVertexLayout gives.
TEST(VertexLayoutCache, FollowsEveryChangeOfItsCpWords) {
  GpuState state;
  hostgpu::VertexLayoutCache cache;
  std::mt19937 rng(7);
  const uint32_t values[] = {0x2200, 0xA200, 0x0, 0x40016009, 0x40016009 | (1u << 17) | (5u << 18),
                             0x1u | (3u << 1) | (1u << 10) | (1u << 21) | (4u << 22), 0x3, 0x7FFF};
  for (int step = 0; step < 4000; ++step) {
    const unsigned vat = rng() % 8;
    switch (rng() % 6) {
      case 0: state.cp[0x50] = values[rng() % 8]; break;
      case 1: state.cp[0x60] = values[rng() % 8] & 0xFFFF; break;
      case 2: state.cp[0x70 + vat] = values[rng() % 8]; break;
      case 3: state.cp[0x80 + vat] = values[rng() % 8]; break;
      case 4: state.cp[0x90 + vat] = values[rng() % 8]; break;
      default: break;  // no change
    }
    ExpectSameLayout(cache.For(state, vat), hostgpu::ComputeVertexLayout(state, vat), step);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

namespace {

// The front end cuts draws with the public vertex size (tevtest/command_stream.h) and the
// vertex loader reads them with its own layout: the two must agree for every CP state.
TEST(VertexLayout, StrideIsThePublicVertexSize) {
  std::mt19937 rng(20261220);
  GpuState state;
  for (int step = 0; step < 20000; ++step) {
    const unsigned vat = rng() % 8;
    state.cp[0x50] = rng() & 0x1FFFF;
    state.cp[0x60] = rng() & 0xFFFF;
    state.cp[0x70 + vat] = rng();
    state.cp[0x80 + vat] = rng();
    state.cp[0x90 + vat] = rng();
    const uint32_t size = tevtest_vertex_size(state.cp[0x50], state.cp[0x60], state.cp[0x70 + vat],
                                              state.cp[0x80 + vat], state.cp[0x90 + vat]);
    ASSERT_EQ(hostgpu::ComputeVertexLayout(state, vat).stride, size) << "step " << step;
  }
}

}  // namespace

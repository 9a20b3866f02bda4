#include "pixel_pipeline.h"

namespace hostgpu {

struct PixelPipeline::Impl {
  explicit Impl(MemoryResolver m) : memory(std::move(m)) {}
  MemoryResolver memory;
  uint64_t draws = 0;
};

PixelPipeline::PixelPipeline(MemoryResolver memory) : impl_(std::make_unique<Impl>(std::move(memory))) {}
PixelPipeline::~PixelPipeline() = default;

void PixelPipeline::OnBpWrite(const GpuState& state, uint8_t address) {
  (void)state;
  (void)address;
}

void PixelPipeline::Draw(const GpuState& state, uint8_t opcode, uint16_t vertex_count,
                         const uint8_t* vertices, size_t size) {
  (void)state;
  (void)opcode;
  (void)vertex_count;
  (void)vertices;
  (void)size;
  ++impl_->draws;
}

}  // namespace hostgpu

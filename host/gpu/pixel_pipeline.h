// Everything behind the command processor: vertex loader, transform, rasterizer, TEV,
// pixel engine, EFB and EFB copy. The command processor hands it register writes that
// start work and whole draw commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <tevtest/registers.h>

#include "gpu_state.h"

namespace hostgpu {

// Resolves a physical main-memory address (as an EFB copy names it) to host memory.
// Returns nullptr when [physical, physical + length) is not inside main memory.
using MemoryResolver = std::function<uint8_t*(uint32_t physical, uint32_t length)>;

class Efb;

struct PipelineOptions {
  // Shade and test every pixel on its own and copy pixel by pixel, instead of shading a draw
  // with the same inputs everywhere once and working on whole EFB tiles. Both give the same
  // EFB and copies; the per-pixel way is the reference the fast one is checked against.
  bool per_pixel_reference = false;
};

class PixelPipeline {
 public:
  explicit PixelPipeline(MemoryResolver memory);
  PixelPipeline(MemoryResolver memory, PipelineOptions options);
  ~PixelPipeline();
  PixelPipeline(const PixelPipeline&) = delete;
  PixelPipeline& operator=(const PixelPipeline&) = delete;

  // Called after `state.bp[address]` has been updated by a BP load, for the registers that
  // act when loaded (ActsOnBpWrite): the TEV colour registers and the EFB copy trigger.
  void OnBpWrite(const GpuState& state, uint8_t address);
  static bool ActsOnBpWrite(uint8_t address) { return IsTevColour(address) || IsCopyTrigger(address); }
  static bool IsTevColour(uint8_t address) {
    return address >= TEVTEST_BP_TEV_REGISTER_FIRST && address <= TEVTEST_BP_TEV_REGISTER_LAST;
  }
  static bool IsCopyTrigger(uint8_t address) { return address == TEVTEST_BP_COPY_TRIGGER; }

  // A draw command: `opcode` is the command byte (0x80-0xBF: primitive in bits 3-5,
  // vertex format in bits 0-2); `vertices` holds `vertex_count` vertices exactly as they
  // arrived in the FIFO (big-endian), `size` bytes in all.
  void Draw(const GpuState& state, uint8_t opcode, uint16_t vertex_count, const uint8_t* vertices,
            size_t size);

  // The EFB as drawn so far.
  const Efb& efb() const;
  // Draw commands received.
  uint64_t draw_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hostgpu

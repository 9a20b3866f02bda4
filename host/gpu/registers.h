// The register addresses the GPU model reads, as the hardware numbers them. Each unit takes
// the words apart by bit position itself (HARDWARE.md); these are only the addresses.
#pragma once

#include <cstdint>

namespace hostgpu::reg {

// BP registers (the BP load's address byte).
constexpr uint8_t kGenMode = 0x00;             // stage, channel and texgen counts, z freeze
constexpr uint8_t kScissorTopLeft = 0x20;
constexpr uint8_t kScissorBottomRight = 0x21;
constexpr uint8_t kTevOrderFirst = 0x28;       // + stage / 2: two stages' orders per word
constexpr uint8_t kZMode = 0x40;
constexpr uint8_t kBlendMode = 0x41;
constexpr uint8_t kConstantAlpha = 0x42;
constexpr uint8_t kPeControl = 0x43;           // pixel and depth format, early z
constexpr uint8_t kDrawDone = 0x45;
constexpr uint8_t kToken = 0x47;
constexpr uint8_t kTokenInterrupt = 0x48;
constexpr uint8_t kCopySourceTopLeft = 0x49;
constexpr uint8_t kCopySourceSize = 0x4A;      // width - 1, height - 1
constexpr uint8_t kCopyDestination = 0x4B;     // physical address / 32
constexpr uint8_t kCopyDestinationStride = 0x4D;
constexpr uint8_t kClearAlphaRed = 0x4F;
constexpr uint8_t kClearGreenBlue = 0x50;
constexpr uint8_t kClearDepth = 0x51;
constexpr uint8_t kCopyTrigger = 0x52;
constexpr uint8_t kScissorOffset = 0x59;
constexpr uint8_t kTevColorEnvFirst = 0xC0;    // + 2 * stage
constexpr uint8_t kTevAlphaEnvFirst = 0xC1;    // + 2 * stage
constexpr uint8_t kTevRegisterFirst = 0xE0;    // register k: 0xE0 + 2k (red, alpha), + 1 (blue, green)
constexpr uint8_t kTevRegisterLast = 0xE7;
constexpr uint8_t kAlphaCompare = 0xF3;
// 0xF6-0xFD: the konst selections of two stages each (+ stage / 2); their low bits also hold
// the four swap tables, a table in two consecutive words (+ 2 * table).
constexpr uint8_t kTevKonstSelectFirst = 0xF6;
constexpr uint8_t kBpMask = 0xFE;              // masks the next BP load's content

// CP registers.
constexpr uint8_t kCpMatrixIndexA = 0x30;
constexpr uint8_t kCpMatrixIndexB = 0x40;
constexpr uint8_t kCpVcdLo = 0x50;             // vertex descriptor
constexpr uint8_t kCpVcdHi = 0x60;
constexpr uint8_t kCpVatA = 0x70;              // + vertex format
constexpr uint8_t kCpVatB = 0x80;
constexpr uint8_t kCpVatC = 0x90;

// XF registers (the model keeps 0x1000-0x10FF).
constexpr uint32_t kXfRegisterBase = 0x1000;
constexpr uint32_t kXfClipMode = 0x1005;
constexpr uint32_t kXfVertexColorCount = 0x1008;  // colours each vertex brings
constexpr uint32_t kXfColorChannelCount = 0x1009;
constexpr uint32_t kXfMaterialColor0 = 0x100C;    // + channel
constexpr uint32_t kXfColorControl0 = 0x100E;     // + channel
constexpr uint32_t kXfAlphaControl0 = 0x1010;     // + channel
constexpr uint32_t kXfPositionMatrixIndex = 0x1018;
constexpr uint32_t kXfViewportFirst = 0x101A;     // six floats
constexpr uint32_t kXfProjectionFirst = 0x1020;   // six floats
constexpr uint32_t kXfProjectionType = 0x1026;

}  // namespace hostgpu::reg

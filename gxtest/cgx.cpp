#include "gxtest/cgx.h"

#include <malloc.h>

#include <cstdint>
#include <cstring>

#include "gxtest/BPMemory.h"
#include "gxtest/cgx_hardware.h"

namespace {

constexpr u32 kFifoSize = 256 * 1024;

// Index 5 (byte 0x0A) is the PE interrupt control register: bit 0 token interrupt enable,
// bit 1 finish interrupt enable, bit 2 token status, bit 3 finish status. Writing 1 to a
// status bit acknowledges it.
CGXPeRegisterWindow _peReg = CGX_PE_REGISTER_WINDOW;

// Threads waiting for draw-done sleep here.
lwpq_t _cgxwaitfinish = 0;

// 1 once the GPU has signalled draw-done since the wait was last armed.
volatile u32 _cgxfinished = 0;

// The GPU command FIFO; never freed.
void* gp_fifo = nullptr;

// PE finish interrupt, in interrupt context.
void __CGXFinishInterruptHandler(u32 irq, void* ctx)
{
  (void)irq;
  (void)ctx;
  _peReg[5] = _peReg[5] | 0x0008;  // acknowledge, keeping the other bits as read
  _cgxfinished = 1;
  LWP_ThreadBroadcast(_cgxwaitfinish);
}

}  // namespace

void CGX_Init()
{
  gp_fifo = memalign(32, kFifoSize);
  memset(gp_fifo, 0, kFifoSize);

  GX_Init(gp_fifo, kFifoSize);

  LWP_InitQueue(&_cgxwaitfinish);
  // Interrupt 19 is the PE finish interrupt; this replaces the handler GX_Init installed.
  IRQ_Request(19, __CGXFinishInterruptHandler, nullptr);
  __UnmaskIrq(0x1000);  // the mask bit of interrupt 19
  _peReg[5] = 0x000F;   // both PE interrupts enabled, both statuses acknowledged
}

void CGX_SetViewport(float origin_x, float origin_y, float width, float height, float near,
                     float far)
{
  // 342 is the GPU's fixed offset of the viewport origin; 16777215 the full 24-bit depth range.
  CGX_BeginLoadXfRegs(0x101A, 6);
  volatile WGPipe* const pipe = wgPipe;
  pipe->F32 = width * 0.5f;
  pipe->F32 = (-height) * 0.5f;
  pipe->F32 = (far - near) * 16777215.0f;
  pipe->F32 = (origin_x + 342.0f) + width * 0.5f;
  pipe->F32 = (origin_y + 342.0f) - (-height) * 0.5f;
  pipe->F32 = far * 16777215.0f;
}

void CGX_LoadProjectionMatrixOrthographic(float mtx[4][4])
{
  GX_LoadProjectionMtx(mtx, 1);  // 1: orthographic
}

void CGX_DoEfbCopyTex(u16 left, u16 top, u16 width, u16 height, u8 dest_format,
                      bool copy_to_intensity, void* dest, bool scale_down, bool clear)
{
  X10Y10 coords;
  coords.hex = BPMEM_EFB_TL << 24;
  coords.x = left;
  coords.y = top;
  CGX_LoadBpReg(coords.hex);

  coords.hex = BPMEM_EFB_WH << 24;
  coords.x = width - 1;
  coords.y = height - 1;
  CGX_LoadBpReg(coords.hex);

  // Row stride of an RGBA8 texture in 32-byte units: one 4 x 4 tile of RGBA8 is 64 bytes.
  CGX_LoadBpReg((BPMEM_MIPMAP_STRIDE << 24) | (2 * ((width + 3) / 4)));

  // Physical address in 32-byte units: the top bits of the cached or uncached address fall away.
  const u32 address = static_cast<u32>(reinterpret_cast<std::uintptr_t>(dest) >> 5) & 0xFFFFFF;
  CGX_LoadBpReg((BPMEM_EFB_ADDR << 24) | address);

  UPE_Copy copy;
  copy.Hex = 0;
  copy.clamp_top = true;
  copy.clamp_bottom = true;
  copy.unknown_bit = 0;
  // The 4-bit format, rotated left by one bit.
  copy.target_pixel_format = ((dest_format & 7) << 1) | (dest_format >> 3);
  copy.gamma = GammaCorrection::Gamma1_0;
  copy.half_scale = scale_down;
  copy.scale_invert = false;
  copy.clear = clear;
  copy.frame_to_field = FrameToField::Progressive;
  copy.copy_to_xfb = false;
  copy.intensity_fmt = copy_to_intensity;
  copy.auto_conv = false;
  CGX_LoadBpReg((BPMEM_TRIGGER_EFB_COPY << 24) | copy.Hex);  // starts the copy

  // Reads after the GPU has written must go to memory, not to stale cache lines.
  DCInvalidateRange(dest, GX_GetTexBufferSize(width, height, 6, false, 1));
}

void CGX_ForcePipelineFlush()
{
  volatile WGPipe* const pipe = wgPipe;
  for (int i = 0; i < 8; ++i)
    pipe->U32 = 0;
}

void CGX_WaitForGpuToFinish()
{
  u32 level = IRQ_Disable();

  CGX_LoadBpReg(0x45000002);  // BPMEM_SETDRAWDONE: the draw-done request
  CGX_ForcePipelineFlush();
  _cgxfinished = 0;

  // Interrupts on for a moment, so that a finish interrupt already pending is taken now
  // (nothing happens when they were disabled on entry).
  IRQ_Restore(level);
  level = IRQ_Disable();

  while (!_cgxfinished)
    LWP_ThreadSleep(_cgxwaitfinish);

  IRQ_Restore(level);
}

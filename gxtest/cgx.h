// The GPU command layer: register loads written straight into the write-gather pipe, GPU
// start-up with the layer's own draw-done signalling, viewport, projection, EFB copies to
// textures, the pipeline flush and the blocking wait for the GPU.
#pragma once

#include <gccore.h>

// BP load: 0x61, then the register word (BP address in bits 24-31, content in bits 0-23).
inline void CGX_LoadBpReg(u32 word)
{
  volatile WGPipe* const pipe = wgPipe;
  pipe->U8 = 0x61;
  pipe->U32 = word;
}

// CP load: 0x08, the register address, then the value.
inline void CGX_LoadCpReg(u8 address, u32 value)
{
  volatile WGPipe* const pipe = wgPipe;
  pipe->U8 = 0x08;
  pipe->U8 = address;
  pipe->U32 = value;
}

// Head of an XF load of `count` (at least 1) consecutive registers from `address`; the
// caller writes the `count` values right after it, through U32 or F32.
inline void CGX_BeginLoadXfRegs(u16 address, u32 count)
{
  volatile WGPipe* const pipe = wgPipe;
  pipe->U8 = 0x10;
  pipe->U32 = ((count - 1) << 16) | address;
}

// Starts the GPU: command FIFO, the SDK's GX start-up and the draw-done interrupt. Call once,
// before any other operation of this layer.
void CGX_Init();

// Loads the viewport (XF 0x101A-0x101F). Nothing is flushed.
void CGX_SetViewport(float origin_x, float origin_y, float width, float height, float near,
                     float far);

// Loads `mtx` as an orthographic projection.
void CGX_LoadProjectionMatrixOrthographic(float mtx[4][4]);

// Queues a copy of the EFB rectangle into a texture at `dest` (32-byte aligned) in format
// `dest_format` (an EFBCopyFormat). Neither flushes nor waits: read `dest` only after
// CGX_WaitForGpuToFinish.
void CGX_DoEfbCopyTex(u16 left, u16 top, u16 width, u16 height, u8 dest_format,
                      bool copy_to_intensity, void* dest, bool scale_down, bool clear);

// Pushes everything written so far out of the write-gather pipe (32 NOP bytes).
void CGX_ForcePipelineFlush();

// Returns when the GPU has finished every command written before the call.
void CGX_WaitForGpuToFinish();

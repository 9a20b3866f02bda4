// GX: GPU start-up and state set-up, host edition. Values and signatures are the console SDK's.
//
// Some calls write their register loads into the pipe at once; those that change the vertex
// layout or the counts of colour channels and texture coordinate generators are held and
// written by the next GX_Begin or GX_Flush.
#pragma once

#include "gctypes.h"
#include "gu.h"
#include "gx_pipe.h"

#define GX_FALSE 0
#define GX_TRUE 1
#define GX_DISABLE 0
#define GX_ENABLE 1

// Primitives (the draw command's opcode without the vertex format).
#define GX_POINTS 0xB8
#define GX_LINES 0xA8
#define GX_LINESTRIP 0xB0
#define GX_TRIANGLES 0x90
#define GX_TRIANGLESTRIP 0x98
#define GX_TRIANGLEFAN 0xA0
#define GX_QUADS 0x80

#define GX_VTXFMT0 0
#define GX_VTXFMT1 1
#define GX_VTXFMT2 2
#define GX_VTXFMT3 3
#define GX_VTXFMT4 4
#define GX_VTXFMT5 5
#define GX_VTXFMT6 6
#define GX_VTXFMT7 7

// Vertex attributes.
#define GX_VA_PTNMTXIDX 0
#define GX_VA_TEX0MTXIDX 1
#define GX_VA_TEX1MTXIDX 2
#define GX_VA_TEX2MTXIDX 3
#define GX_VA_TEX3MTXIDX 4
#define GX_VA_TEX4MTXIDX 5
#define GX_VA_TEX5MTXIDX 6
#define GX_VA_TEX6MTXIDX 7
#define GX_VA_TEX7MTXIDX 8
#define GX_VA_POS 9
#define GX_VA_NRM 10
#define GX_VA_CLR0 11
#define GX_VA_CLR1 12
#define GX_VA_TEX0 13
#define GX_VA_TEX1 14
#define GX_VA_TEX2 15
#define GX_VA_TEX3 16
#define GX_VA_TEX4 17
#define GX_VA_TEX5 18
#define GX_VA_TEX6 19
#define GX_VA_TEX7 20

// Attribute presence.
#define GX_NONE 0
#define GX_DIRECT 1
#define GX_INDEX8 2
#define GX_INDEX16 3

// Component counts.
#define GX_POS_XY 0
#define GX_POS_XYZ 1
#define GX_NRM_XYZ 0
#define GX_NRM_NBT 1
#define GX_NRM_NBT3 2
#define GX_CLR_RGB 0
#define GX_CLR_RGBA 1
#define GX_TEX_S 0
#define GX_TEX_ST 1

// Component formats.
#define GX_U8 0
#define GX_S8 1
#define GX_U16 2
#define GX_S16 3
#define GX_F32 4
#define GX_RGB565 0
#define GX_RGB8 1
#define GX_RGBX8 2
#define GX_RGBA4 3
#define GX_RGBA6 4
#define GX_RGBA8 5

// Texture formats.
#define GX_TF_I4 0x0
#define GX_TF_I8 0x1
#define GX_TF_IA4 0x2
#define GX_TF_IA8 0x3
#define GX_TF_RGB565 0x4
#define GX_TF_RGB5A3 0x5
#define GX_TF_RGBA8 0x6
#define GX_TF_CI4 0x8
#define GX_TF_CI8 0x9
#define GX_TF_CI14 0xA
#define GX_TF_CMPR 0xE

// Matrices.
#define GX_PNMTX0 0
#define GX_PNMTX1 3
#define GX_PNMTX2 6
#define GX_PNMTX3 9
#define GX_PNMTX4 12
#define GX_PNMTX5 15
#define GX_PNMTX6 18
#define GX_PNMTX7 21
#define GX_PNMTX8 24
#define GX_PNMTX9 27
#define GX_PERSPECTIVE 0
#define GX_ORTHOGRAPHIC 1

// Colour channels as TEV stages name them.
#define GX_COLOR0 0
#define GX_COLOR1 1
#define GX_ALPHA0 2
#define GX_ALPHA1 3
#define GX_COLOR0A0 4
#define GX_COLOR1A1 5
#define GX_COLORZERO 6
#define GX_ALPHA_BUMP 7
#define GX_ALPHA_BUMPN 8
#define GX_COLORNULL 0xFF

#define GX_TEXCOORD0 0
#define GX_TEXCOORD1 1
#define GX_TEXCOORD2 2
#define GX_TEXCOORD3 3
#define GX_TEXCOORD4 4
#define GX_TEXCOORD5 5
#define GX_TEXCOORD6 6
#define GX_TEXCOORD7 7
#define GX_TEXCOORDNULL 0xFF

#define GX_TEXMAP0 0
#define GX_TEXMAP1 1
#define GX_TEXMAP2 2
#define GX_TEXMAP3 3
#define GX_TEXMAP4 4
#define GX_TEXMAP5 5
#define GX_TEXMAP6 6
#define GX_TEXMAP7 7
#define GX_TEXMAP_NULL 0xFF

#define GX_TEVSTAGE0 0
#define GX_TEVSTAGE1 1
#define GX_TEVSTAGE2 2
#define GX_TEVSTAGE3 3
#define GX_TEVSTAGE4 4
#define GX_TEVSTAGE5 5
#define GX_TEVSTAGE6 6
#define GX_TEVSTAGE7 7
#define GX_TEVSTAGE8 8
#define GX_TEVSTAGE9 9
#define GX_TEVSTAGE10 10
#define GX_TEVSTAGE11 11
#define GX_TEVSTAGE12 12
#define GX_TEVSTAGE13 13
#define GX_TEVSTAGE14 14
#define GX_TEVSTAGE15 15
#define GX_MAX_TEVSTAGE 16

// GX_SetTevOp modes.
#define GX_MODULATE 0
#define GX_DECAL 1
#define GX_BLEND 2
#define GX_REPLACE 3
#define GX_PASSCLR 4

typedef struct _gxcolor {
  u8 r, g, b, a;
} GXColor;

// The FIFO object GX_Init returns; its contents are the SDK's business.
typedef struct _gxfifoobj {
  u8 pad[128];
} GXFifoObj;

GXFifoObj* GX_Init(void* base, u32 size);

void GX_SetCopyClear(GXColor color, u32 zvalue);
void GX_SetViewport(f32 xorig, f32 yorig, f32 wd, f32 ht, f32 nearz, f32 farz);
void GX_SetScissor(u32 xorigin, u32 yorigin, u32 wd, u32 ht);
void GX_SetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht);
void GX_SetTexCopyDst(u16 wd, u16 ht, u32 fmt, u8 mipmap);

void GX_ClearVtxDesc(void);
void GX_SetVtxDesc(u8 attr, u8 type);
void GX_SetVtxAttrFmt(u8 vtxfmt, u32 vtxattr, u32 comptype, u32 compsize, u32 frac);

void GX_SetNumChans(u8 num);
void GX_SetNumTexGens(u32 nr);
void GX_SetTevOrder(u8 tevstage, u8 texcoord, u32 texmap, u8 color);
void GX_SetTevOp(u8 tevstage, u8 mode);

void GX_LoadPosMtxImm(Mtx mt, u32 pnidx);
void GX_LoadProjectionMtx(Mtx44 mt, u8 type);

// Writes the held state, then the draw command; the caller writes the vertices.
void GX_Begin(u8 primitive, u8 vtxfmt, u16 vtxcnt);
// Writes the held state, then pushes everything out of the write-gather pipe.
void GX_Flush(void);

u32 GX_GetTexBufferSize(u16 wd, u16 ht, u32 fmt, u8 mipmap, u8 maxlod);

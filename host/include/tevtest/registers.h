/* The GPU's register addresses as the hardware numbers them, for everything on the host side
 * that loads or reads registers: the SDK stand-in, the reference GPU, captures, replay and GPU
 * modules. Plain C and header-only, like command_stream.h beside it.
 *
 * After the addresses come the fields of the words that a GPU module or the capture tools
 * read besides the reference GPU (the copy, the clear, the gen mode, the pixel format, the TEV
 * registers and stages, the konst selections), each as its lowest bit and its width. The
 * fields of the other words (scissor, depth and blending, TEV orders) are read by bit position
 * where they are used, those of the vertex descriptor and formats by command_stream.h's vertex
 * size and the reference GPU's vertex loader. The program keeps its own register headers and
 * includes none of this, so that the program and the reference GPU check each other.
 *
 *   space   loaded by                           address
 *   BP      BP load: the word's bits 24-31      0x00-0xFF; bits 0-23 are the content
 *   CP      CP load: its address byte           0x00-0xFF
 *   XF      XF load: its first address          0x1000-0x10FF registers (0x0000-0x07FF
 *                                               memory: the matrices)
 *
 * A name ending in _FIRST starts a family of registers; its comment says how the members
 * follow. */
#ifndef TEVTEST_REGISTERS_H
#define TEVTEST_REGISTERS_H

#include <stdint.h>

/* BP registers. */
enum {
  TEVTEST_BP_GEN_MODE = 0x00, /* stage, channel and texgen counts, z freeze */
  TEVTEST_BP_SCISSOR_TOP_LEFT = 0x20,
  TEVTEST_BP_SCISSOR_BOTTOM_RIGHT = 0x21,
  TEVTEST_BP_TEV_ORDER_FIRST = 0x28, /* + stage / 2: two stages' orders per word, to 0x2F */
  TEVTEST_BP_Z_MODE = 0x40,
  TEVTEST_BP_BLEND_MODE = 0x41,
  TEVTEST_BP_CONSTANT_ALPHA = 0x42,
  TEVTEST_BP_PE_CONTROL = 0x43, /* pixel and depth format, early z */
  TEVTEST_BP_DRAW_DONE = 0x45,
  TEVTEST_BP_TOKEN = 0x47,
  TEVTEST_BP_TOKEN_INTERRUPT = 0x48,
  TEVTEST_BP_COPY_SOURCE_TOP_LEFT = 0x49,
  TEVTEST_BP_COPY_SOURCE_SIZE = 0x4A, /* width - 1, height - 1 */
  TEVTEST_BP_COPY_DESTINATION = 0x4B, /* physical address / 32 */
  TEVTEST_BP_COPY_DESTINATION_STRIDE = 0x4D,
  TEVTEST_BP_CLEAR_ALPHA_RED = 0x4F,
  TEVTEST_BP_CLEAR_GREEN_BLUE = 0x50,
  TEVTEST_BP_CLEAR_DEPTH = 0x51,
  TEVTEST_BP_COPY_TRIGGER = 0x52, /* a load starts the copy (and the clear) */
  TEVTEST_BP_SCISSOR_OFFSET = 0x59,
  TEVTEST_BP_TEV_COLOR_ENV_FIRST = 0xC0, /* + 2 * stage, 16 stages */
  TEVTEST_BP_TEV_ALPHA_ENV_FIRST = 0xC1, /* + 2 * stage */
  /* Register k: red and alpha in 0xE0 + 2k, blue and green in 0xE1 + 2k; with bit 23 set the
   * word loads konst colour k instead. */
  TEVTEST_BP_TEV_REGISTER_FIRST = 0xE0,
  TEVTEST_BP_TEV_REGISTER_LAST = 0xE7,
  TEVTEST_BP_ALPHA_COMPARE = 0xF3,
  /* 0xF6-0xFD: the konst selections of two stages each (+ stage / 2); their low bits also hold
   * the four swap tables, a table in two consecutive words (+ 2 * table). */
  TEVTEST_BP_TEV_KONST_SELECT_FIRST = 0xF6,
  TEVTEST_BP_MASK = 0xFE /* masks the content of the next BP load */
};

/* CP registers. */
enum {
  TEVTEST_CP_MATRIX_INDEX_A = 0x30, /* position and texture matrices 0-3 */
  TEVTEST_CP_MATRIX_INDEX_B = 0x40, /* texture matrices 4-7 */
  TEVTEST_CP_VCD_LO = 0x50,         /* vertex descriptor */
  TEVTEST_CP_VCD_HI = 0x60,
  TEVTEST_CP_VAT_A = 0x70, /* + vertex format (0-7): attribute formats, group 0 */
  TEVTEST_CP_VAT_B = 0x80, /* + vertex format, group 1 */
  TEVTEST_CP_VAT_C = 0x90  /* + vertex format, group 2 */
};

/* XF registers. */
enum {
  TEVTEST_XF_REGISTER_FIRST = 0x1000,
  TEVTEST_XF_REGISTER_COUNT = 0x100,
  TEVTEST_XF_CLIP_MODE = 0x1005,
  TEVTEST_XF_VERTEX_COUNTS = 0x1008, /* colours, normals and texture coordinates per vertex */
  TEVTEST_XF_COLOR_CHANNEL_COUNT = 0x1009,
  TEVTEST_XF_AMBIENT_COLOR_FIRST = 0x100A,  /* + channel (0-1) */
  TEVTEST_XF_MATERIAL_COLOR_FIRST = 0x100C, /* + channel */
  TEVTEST_XF_COLOR_CONTROL_FIRST = 0x100E,  /* + channel */
  TEVTEST_XF_ALPHA_CONTROL_FIRST = 0x1010,  /* + channel */
  TEVTEST_XF_POSITION_MATRIX_INDEX = 0x1018,
  TEVTEST_XF_TEXTURE_MATRIX_INDEX = 0x1019,
  TEVTEST_XF_VIEWPORT_FIRST = 0x101A,   /* six floats */
  TEVTEST_XF_PROJECTION_FIRST = 0x1020, /* six floats */
  TEVTEST_XF_PROJECTION_TYPE = 0x1026,  /* 1: orthographic */
  TEVTEST_XF_TEXGEN_COUNT = 0x103F
};

/* Fields, each written as `lowest bit, width`: it goes where a bit-field helper takes those
 * two arguments, as in tevtest_bits(word, TEVTEST_COPY_WIDTH). */
static inline uint32_t tevtest_bits(uint32_t word, unsigned position, unsigned width) {
  return (word >> position) & ((1u << width) - 1u);
}

/* TEVTEST_BP_GEN_MODE */
#define TEVTEST_GEN_MODE_TEXGENS 0, 4
#define TEVTEST_GEN_MODE_COLOR_CHANNELS 4, 3
#define TEVTEST_GEN_MODE_TEV_STAGES 10, 4 /* stages - 1 */
#define TEVTEST_GEN_MODE_CULL 14, 2
/* TEVTEST_BP_PE_CONTROL */
#define TEVTEST_PE_CONTROL_PIXEL_FORMAT 0, 3 /* 0 RGB8_Z24, 1 RGBA6_Z24, 2 RGB565_Z16 */
/* TEVTEST_BP_COPY_SOURCE_TOP_LEFT and TEVTEST_BP_COPY_SOURCE_SIZE */
#define TEVTEST_COPY_LEFT 0, 10
#define TEVTEST_COPY_TOP 10, 10
#define TEVTEST_COPY_WIDTH 0, 10   /* width - 1 */
#define TEVTEST_COPY_HEIGHT 10, 10 /* height - 1 */
/* TEVTEST_BP_COPY_DESTINATION and TEVTEST_BP_COPY_DESTINATION_STRIDE: in units of 32 bytes */
#define TEVTEST_COPY_DESTINATION_ADDRESS 0, 24
#define TEVTEST_COPY_DESTINATION_STRIDE_UNITS 0, 10
/* TEVTEST_BP_COPY_TRIGGER */
#define TEVTEST_COPY_TRIGGER_FORMAT 3, 4 /* rotated: see tevtest_copy_format */
#define TEVTEST_COPY_TRIGGER_GAMMA 7, 2
#define TEVTEST_COPY_TRIGGER_HALF_SCALE 9, 1
#define TEVTEST_COPY_TRIGGER_CLEAR 11, 1
#define TEVTEST_COPY_TRIGGER_FRAME_TO_FIELD 12, 2
/* TEVTEST_BP_CLEAR_ALPHA_RED, TEVTEST_BP_CLEAR_GREEN_BLUE and TEVTEST_BP_CLEAR_DEPTH */
#define TEVTEST_CLEAR_RED 0, 8
#define TEVTEST_CLEAR_ALPHA 8, 8
#define TEVTEST_CLEAR_BLUE 0, 8
#define TEVTEST_CLEAR_GREEN 8, 8
#define TEVTEST_CLEAR_DEPTH_VALUE 0, 24
/* The two words of a TEV register (TEVTEST_BP_TEV_REGISTER_FIRST + 2k, + 1): signed 11-bit
 * components, red and alpha in the first word, blue and green in the second. */
#define TEVTEST_TEV_REGISTER_LOW 0, 11   /* red, blue */
#define TEVTEST_TEV_REGISTER_HIGH 12, 11 /* alpha, green */
#define TEVTEST_TEV_REGISTER_KONST 23, 1 /* the word loads konst colour k */

/* The two words of a TEV stage (TEVTEST_BP_TEV_COLOR_ENV_FIRST, _ALPHA_ENV_FIRST + 2 * stage):
 * the inputs differ, the mode fields are the same in both. */
#define TEVTEST_TEV_COLOR_D 0, 4
#define TEVTEST_TEV_COLOR_C 4, 4
#define TEVTEST_TEV_COLOR_B 8, 4
#define TEVTEST_TEV_COLOR_A 12, 4
#define TEVTEST_TEV_ALPHA_RSWAP 0, 2 /* swap table of the rasterized colour */
#define TEVTEST_TEV_ALPHA_TSWAP 2, 2 /* swap table of the texture colour */
#define TEVTEST_TEV_ALPHA_D 4, 3
#define TEVTEST_TEV_ALPHA_C 7, 3
#define TEVTEST_TEV_ALPHA_B 10, 3
#define TEVTEST_TEV_ALPHA_A 13, 3
#define TEVTEST_TEV_BIAS 16, 2 /* 3: compare mode */
#define TEVTEST_TEV_OP 18, 1   /* in compare mode: greater or equal */
#define TEVTEST_TEV_CLAMP 19, 1
#define TEVTEST_TEV_SCALE 20, 2 /* in compare mode: which components are compared */
#define TEVTEST_TEV_DEST 22, 2
/* TEVTEST_BP_TEV_KONST_SELECT_FIRST + n: the konst inputs of stages 2n and 2n + 1, and half of
 * a swap table (its red and green in word 2t, its blue and alpha in word 2t + 1). */
#define TEVTEST_KSEL_SWAP_FIRST 0, 2  /* red or blue */
#define TEVTEST_KSEL_SWAP_SECOND 2, 2 /* green or alpha */
#define TEVTEST_KSEL_COLOR_EVEN 4, 5
#define TEVTEST_KSEL_ALPHA_EVEN 9, 5
#define TEVTEST_KSEL_COLOR_ODD 14, 5
#define TEVTEST_KSEL_ALPHA_ODD 19, 5

/* The copy format of a copy trigger word: the hardware stores it rotated by one bit, the
 * field's bit 0 holding the format's bit 3 (RGBA8, 6, is stored as 12). */
static inline unsigned tevtest_copy_format(uint32_t trigger) {
  const unsigned stored = tevtest_bits(trigger, TEVTEST_COPY_TRIGGER_FORMAT);
  return (stored >> 1) | ((stored & 1u) << 3);
}

#endif /* TEVTEST_REGISTERS_H */

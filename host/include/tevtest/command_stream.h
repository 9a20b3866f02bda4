/* The GPU's command stream as the GPU's front end cuts it: opcodes, packet lengths, the size of
 * a vertex under the CP registers, and a small walker that finds the packets in a stream fed in
 * pieces of any size. Plain C and header-only, like gpu_device.h beside it, so that a module
 * can use it without linking anything.
 *
 * A packet starts with a one-byte opcode. Multi-byte fields are big-endian.
 *
 *   opcode       packet                                          bytes
 *   0x00         NOP                                             1
 *   0x08         CP load: register address (1), value (4)        6
 *   0x10         XF load: count - 1 (2), first address (2),      5 + 4 * count
 *                then count values (4 each)
 *   0x20..0x38   indexed XF load (arrays A..D), step 8: index    5
 *                (2), length - 1 and address (2)
 *   0x40         call display list: address (4), size (4)        9
 *   0x48         invalidate the vertex cache                     1
 *   0x61         BP load: BP address (1), content (3)            5
 *   0x80..0xBF   draw: primitive in bits 3-5, vertex format      3 + count * vertex size
 *                (VAT) in bits 0-2; vertex count (2), then
 *                the vertices
 *   any other    unknown: the front end skips the byte alone     1
 *
 * The vertex size of a draw follows from the CP registers in force when the draw's head
 * arrives: the vertex descriptor (TEVTEST_CP_VCD_LO, TEVTEST_CP_VCD_HI) and the three
 * attribute format words of its VAT (TEVTEST_CP_VAT_A, _B, _C + vat).
 *
 * A BP load with address TEVTEST_BP_MASK sets the mask of the next BP load: that load changes
 * only the content bits set in the mask; the mask then returns to 0xFFFFFF. The walker leaves
 * the mask to its user: it reports every BP load's word as it stands in the stream. */
#ifndef TEVTEST_COMMAND_STREAM_H
#define TEVTEST_COMMAND_STREAM_H

#include <stdint.h>

/* The register addresses, among them the CP registers that the vertex size depends on
 * (TEVTEST_CP_VCD_LO, ...) and the BP mask (TEVTEST_BP_MASK), and tevtest_bits. */
#include "registers.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TEVTEST_CMD_NOP = 0x00,
  TEVTEST_CMD_LOAD_CP = 0x08,
  TEVTEST_CMD_LOAD_XF = 0x10,
  TEVTEST_CMD_LOAD_XF_INDEXED_A = 0x20,
  TEVTEST_CMD_LOAD_XF_INDEXED_B = 0x28,
  TEVTEST_CMD_LOAD_XF_INDEXED_C = 0x30,
  TEVTEST_CMD_LOAD_XF_INDEXED_D = 0x38,
  TEVTEST_CMD_CALL_DISPLAY_LIST = 0x40,
  TEVTEST_CMD_INVALIDATE_VERTEX_CACHE = 0x48,
  TEVTEST_CMD_LOAD_BP = 0x61,
  TEVTEST_CMD_DRAW_FIRST = 0x80,
  TEVTEST_CMD_DRAW_LAST = 0xBF
};

static inline int tevtest_cmd_is_draw(uint8_t opcode) {
  return opcode >= TEVTEST_CMD_DRAW_FIRST && opcode <= TEVTEST_CMD_DRAW_LAST;
}

/* Bytes of the fixed head of the packet that starts with `opcode`: all of it for packets of a
 * fixed length, the part that holds its length for XF loads (5) and draws (3); 0 for an
 * unknown opcode. */
static inline unsigned tevtest_cmd_head_length(uint8_t opcode) {
  switch (opcode) {
    case TEVTEST_CMD_NOP:
    case TEVTEST_CMD_INVALIDATE_VERTEX_CACHE:
      return 1;
    case TEVTEST_CMD_LOAD_CP:
      return 6;
    case TEVTEST_CMD_LOAD_XF:
    case TEVTEST_CMD_LOAD_XF_INDEXED_A:
    case TEVTEST_CMD_LOAD_XF_INDEXED_B:
    case TEVTEST_CMD_LOAD_XF_INDEXED_C:
    case TEVTEST_CMD_LOAD_XF_INDEXED_D:
    case TEVTEST_CMD_LOAD_BP:
      return 5;
    case TEVTEST_CMD_CALL_DISPLAY_LIST:
      return 9;
    default:
      return tevtest_cmd_is_draw(opcode) ? 3 : 0;
  }
}

static inline uint32_t tevtest_be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
static inline uint32_t tevtest_be32(const uint8_t* p) {
  return tevtest_be16(p) << 16 | tevtest_be16(p + 2);
}

/* Bytes of one component of format `format` (0 U8, 1 S8, 2 U16, 3 S16, 4 F32; the hardware
 * reads 5-7 as F32). */
static inline unsigned tevtest_component_bytes(unsigned format) {
  return format <= 1 ? 1u : format <= 3 ? 2u : 4u;
}

/* Bytes of a colour of format `format` (0 RGB565, 1 RGB8, 2 RGBX8, 3 RGBA4, 4 RGBA6, 5 RGBA8;
 * 6 and 7 read as four bytes). */
static inline unsigned tevtest_color_bytes(unsigned format) {
  static const unsigned char bytes[8] = {2, 3, 4, 2, 3, 4, 4, 4};
  return bytes[format & 7u];
}

/* Bytes of an attribute with presence `presence` (0 none, 1 direct, 2 8-bit index, 3 16-bit
 * index) whose direct form takes `direct` bytes. */
static inline unsigned tevtest_attribute_bytes(unsigned presence, unsigned direct) {
  return presence == 1 ? direct : presence == 2 ? 1u : presence == 3 ? 2u : 0u;
}

/* Bytes of one vertex under vertex descriptor `vcd_lo`/`vcd_hi` and the attribute format words
 * `vat_a`, `vat_b`, `vat_c` of the draw's VAT. */
static inline uint32_t tevtest_vertex_size(uint32_t vcd_lo, uint32_t vcd_hi, uint32_t vat_a,
                                           uint32_t vat_b, uint32_t vat_c) {
  uint32_t size = 0;
  unsigned i;
  /* Position and texture matrix indices: a byte each (low bits 0-8). */
  for (i = 0; i < 9; ++i) size += tevtest_bits(vcd_lo, i, 1);
  /* Position (low bits 9-10): two or three elements (A bit 0), format A bits 1-3. */
  size += tevtest_attribute_bytes(tevtest_bits(vcd_lo, 9, 2),
                                  (tevtest_bits(vat_a, 0, 1) ? 3u : 2u) *
                                      tevtest_component_bytes(tevtest_bits(vat_a, 1, 3)));
  {
    /* Normal (low bits 11-12): three or nine elements (A bit 9), format A bits 10-12. Nine
     * elements with A bit 31 set and an index take three indices, one per vector. */
    const unsigned presence = tevtest_bits(vcd_lo, 11, 2);
    const unsigned elements = tevtest_bits(vat_a, 9, 1) ? 9u : 3u;
    unsigned n = tevtest_attribute_bytes(
        presence, elements * tevtest_component_bytes(tevtest_bits(vat_a, 10, 3)));
    if (presence >= 2 && elements == 9 && tevtest_bits(vat_a, 31, 1)) n *= 3;
    size += n;
  }
  /* Colours 0 and 1 (low bits 13-14, 15-16), formats A bits 14-16 and 18-20. */
  for (i = 0; i < 2; ++i)
    size += tevtest_attribute_bytes(tevtest_bits(vcd_lo, 13 + 2 * i, 2),
                                    tevtest_color_bytes(tevtest_bits(vat_a, 14 + 4 * i, 3)));
  {
    /* Texture coordinates 0-7 (high bits 2i, 2i+1): one or two elements and a format, in
     * fields of nine bits spread over the three words. */
    const uint32_t word[8] = {vat_a, vat_b, vat_b, vat_b, vat_b, vat_c, vat_c, vat_c};
    static const unsigned char position[8] = {21, 0, 9, 18, 27, 5, 14, 23};
    for (i = 0; i < 8; ++i) {
      const unsigned direct = (tevtest_bits(word[i], position[i], 1) ? 2u : 1u) *
                              tevtest_component_bytes(tevtest_bits(word[i], position[i] + 1, 3));
      size += tevtest_attribute_bytes(tevtest_bits(vcd_hi, 2 * i, 2), direct);
    }
  }
  return size;
}

/* The walker. Feed it the stream in pieces of any size; it calls `on_packet` once for every
 * packet head it completes, and `on_xf_value` for every value of an XF load. It keeps the CP
 * registers (it needs them for vertex sizes) and passes over XF values and vertex data.
 *
 * The head given to `on_packet` is the packet's fixed head (tevtest_cmd_head_length bytes;
 * valid only during the call). For a draw, `payload` is the bytes of vertex data
 * that follow and are skipped; for an XF load, the number of values; otherwise 0. An unknown
 * opcode is reported as a head of one byte with `known` 0. */
typedef struct tevtest_cmd_packet {
  const uint8_t* head;
  unsigned head_length;
  int known;
  uint64_t position; /* stream position of the opcode */
  uint64_t payload;
} tevtest_cmd_packet;

typedef struct tevtest_cmd_walker {
  void (*on_packet)(void* context, const tevtest_cmd_packet* packet);
  /* May be NULL. */
  void (*on_xf_value)(void* context, uint32_t address, uint32_t value);
  void* context;

  /* The walker's own state: zero it (with the three members above set) to start. */
  uint32_t cp[256];
  uint64_t position;
  uint8_t head[9];
  unsigned head_have;
  unsigned head_need;
  uint64_t head_position;
  uint64_t skip;
  uint32_t xf_address;
  uint32_t xf_left;
  uint32_t xf_word;
  unsigned xf_word_bytes;
} tevtest_cmd_walker;

/* The vertex size of vertex format `vat` under the walker's CP registers. */
static inline uint32_t tevtest_cmd_walker_vertex_size(const tevtest_cmd_walker* w, unsigned vat) {
  vat &= 7u;
  return tevtest_vertex_size(w->cp[TEVTEST_CP_VCD_LO], w->cp[TEVTEST_CP_VCD_HI],
                             w->cp[TEVTEST_CP_VAT_A + vat], w->cp[TEVTEST_CP_VAT_B + vat],
                             w->cp[TEVTEST_CP_VAT_C + vat]);
}

static inline void tevtest_cmd_walker_head_done(tevtest_cmd_walker* w) {
  tevtest_cmd_packet packet;
  const uint8_t* h = w->head;
  packet.head = h;
  packet.head_length = w->head_need;
  packet.known = 1;
  packet.position = w->head_position;
  packet.payload = 0;
  if (h[0] == TEVTEST_CMD_LOAD_CP) {
    w->cp[h[1]] = tevtest_be32(h + 2);
  } else if (h[0] == TEVTEST_CMD_LOAD_XF) {
    const uint32_t header = tevtest_be32(h + 1);
    w->xf_left = (header >> 16) + 1;
    w->xf_address = header & 0xFFFFu;
    w->xf_word_bytes = 0;
    packet.payload = w->xf_left;
  } else if (tevtest_cmd_is_draw(h[0])) {
    w->skip = (uint64_t)tevtest_be16(h + 1) * tevtest_cmd_walker_vertex_size(w, h[0]);
    packet.payload = w->skip;
  }
  w->on_packet(w->context, &packet);
}

static inline void tevtest_cmd_walker_feed(tevtest_cmd_walker* w, const uint8_t* bytes,
                                           uint64_t size) {
  const uint8_t* const end = bytes + size;
  while (bytes != end) {
    if (w->skip != 0) {
      const uint64_t left = (uint64_t)(end - bytes);
      const uint64_t n = w->skip < left ? w->skip : left;
      w->skip -= n;
      bytes += n;
      w->position += n;
      continue;
    }
    if (w->xf_left != 0) {
      w->xf_word = w->xf_word << 8 | *bytes++;
      ++w->position;
      if (++w->xf_word_bytes == 4) {
        if (w->on_xf_value) w->on_xf_value(w->context, w->xf_address, w->xf_word);
        ++w->xf_address;
        --w->xf_left;
        w->xf_word_bytes = 0;
      }
      continue;
    }
    {
      const uint8_t b = *bytes++;
      if (w->head_have == 0) {
        w->head_need = tevtest_cmd_head_length(b);
        w->head_position = w->position;
        if (w->head_need == 0) { /* unknown: skipped alone */
          tevtest_cmd_packet packet;
          packet.head = bytes - 1;
          packet.head_length = 1;
          packet.known = 0;
          packet.position = w->position;
          packet.payload = 0;
          ++w->position;
          w->on_packet(w->context, &packet);
          continue;
        }
      }
      ++w->position;
      w->head[w->head_have++] = b;
      if (w->head_have == w->head_need) {
        w->head_have = 0;
        tevtest_cmd_walker_head_done(w);
      }
    }
  }
}

#ifdef __cplusplus
}
#endif

#endif /* TEVTEST_COMMAND_STREAM_H */

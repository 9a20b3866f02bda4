/* A deliberately small GPU for the tevtest host run, written only against the public
 * headers <tevtest/gpu_device.h>, <tevtest/command_stream.h> and <tevtest/registers.h>: what
 * an implementer of another GPU starts from.
 *
 * It serves what the konst test needs and says so, once each on stderr, for everything
 * else:
 *   - the command stream is cut into packets by the walker of <tevtest/command_stream.h>,
 *     which keeps the CP registers for the vertex size of draws; XF loads and vertex data
 *     are passed over;
 *   - a draw is not rasterized: the whole EFB takes the colour the TEV stages give, which
 *     can only read konst values, Zero, One, Half and the TEV registers, and each stage
 *     passes its d input on unchanged (a, b and c Zero, bias zero, add, scale 1);
 *   - an EFB copy writes that one colour as RGBA8 tiles over its rectangle;
 *   - draw-done requests and tokens set the pixel engine's status and raise its lines.
 *
 * It is host-driven: write_fifo only keeps the bytes (working them off when its buffer is
 * full), and sync, which the host calls when it waits for the GPU, executes them, on the
 * waiting thread. Only the pixel engine's registers are shared with other threads, as atomics.
 *
 *     TEVTEST_GPU=build/lib/libtevtest_gpu_konst.so build/bin/tevtest
 */
#include <tevtest/command_stream.h>
#include <tevtest/gpu_device.h>
#include <tevtest/registers.h>

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { FINISH_ENABLE = 1u << 1, TOKEN_ENABLE = 1u << 0, TOKEN_STATUS = 1u << 2,
       FINISH_STATUS = 1u << 3 };

/* The things it does not serve, each said once. */
enum Unserved {
  UNSERVED_COMBINER,
  UNSERVED_INPUT,
  UNSERVED_PRIMITIVE,
  UNSERVED_COPY,
  UNSERVED_PIXEL_FORMAT,
  UNSERVED_OPCODE,
  UNSERVED_COUNT
};
static const char* const unserved_text[UNSERVED_COUNT] = {
    "only combiners that pass d on (a, b, c Zero, add, no bias, scale 1) are served; "
    "others pass d on",
    "TEV inputs other than konst, Zero, One, Half and the TEV registers are not served; "
    "they read 0",
    "primitives are not rasterized; every draw fills the whole EFB",
    "EFB copies other than plain RGBA8 are not served; the copy writes nothing",
    "EFB pixel formats other than RGB8_Z24 and RGBA6_Z24 are not served; RGB8_Z24 is used",
    "unknown command bytes are skipped one at a time",
};
static atomic_int unserved_said[UNSERVED_COUNT];

static void say_unserved(enum Unserved what) {
  if (atomic_exchange(&unserved_said[what], 1) == 0)
    fprintf(stderr, "konst GPU: %s\n", unserved_text[what]);
}

struct tevtest_gpu {
  tevtest_gpu_host host;
  atomic_uint pe_control; /* 16 bits used */
  atomic_uint pe_token;

  uint32_t bp[256];
  uint32_t bp_mask;

  /* Cuts the stream into packets; keeps the CP registers. */
  tevtest_cmd_walker walker;

  /* The words of the TEV register loads: type bit 23 sends them to the konst colours. */
  uint32_t tev_regs[4][2];
  uint32_t konst_regs[4][2];

  uint8_t efb_rgba[4]; /* the one colour of the whole EFB */

  /* Bytes taken by write_fifo and not yet executed. */
  uint8_t pending[4096];
  uint32_t pending_size;
};

/* ---- Pixel engine ------------------------------------------------------------------- */

static uint32_t lines_of(unsigned control) {
  uint32_t lines = 0;
  if ((control & FINISH_ENABLE) && (control & FINISH_STATUS)) lines |= TEVTEST_GPU_LINE_PE_FINISH;
  if ((control & TOKEN_ENABLE) && (control & TOKEN_STATUS)) lines |= TEVTEST_GPU_LINE_PE_TOKEN;
  return lines;
}

static void raise_lines(tevtest_gpu* gpu, unsigned control) {
  const uint32_t lines = lines_of(control);
  if (lines != 0 && gpu->host.raise_interrupt != NULL)
    gpu->host.raise_interrupt(gpu->host.context, lines);
}

static void set_status(tevtest_gpu* gpu, unsigned status) {
  const unsigned control = atomic_fetch_or(&gpu->pe_control, status) | status;
  raise_lines(gpu, control);
}

static uint16_t read_pe(tevtest_gpu* gpu, uint32_t index) {
  if (index == TEVTEST_PE_INTERRUPT_CONTROL) return (uint16_t)atomic_load(&gpu->pe_control);
  if (index == TEVTEST_PE_TOKEN) return (uint16_t)atomic_load(&gpu->pe_token);
  return 0;
}

static void write_pe(tevtest_gpu* gpu, uint32_t index, uint16_t value) {
  if (index == TEVTEST_PE_TOKEN) {
    atomic_store(&gpu->pe_token, value);
    return;
  }
  if (index != TEVTEST_PE_INTERRUPT_CONTROL) return;
  unsigned old = atomic_load(&gpu->pe_control);
  unsigned updated;
  do {
    const unsigned statuses = old & (TOKEN_STATUS | FINISH_STATUS) & ~(value & 0xCu);
    updated = statuses | (value & 0x3u);
  } while (!atomic_compare_exchange_weak(&gpu->pe_control, &old, updated));
  raise_lines(gpu, updated); /* enabling a line whose status is set raises it */
}

static uint32_t interrupt_lines(tevtest_gpu* gpu) { return lines_of(atomic_load(&gpu->pe_control)); }

/* ---- TEV: konst values and pass-through stages -------------------------------------- */

static int signed11(uint32_t field) { return (int)(field ^ 0x400u) - 0x400; }

/* Register i (0-3) as its two words left it (red and alpha, blue and green): red, green,
 * blue, alpha. */
static void tev_register(const uint32_t words[2], int rgba[4]) {
  rgba[0] = signed11(tevtest_bits(words[0], TEVTEST_TEV_REGISTER_LOW));
  rgba[1] = signed11(tevtest_bits(words[1], TEVTEST_TEV_REGISTER_HIGH));
  rgba[2] = signed11(tevtest_bits(words[1], TEVTEST_TEV_REGISTER_LOW));
  rgba[3] = signed11(tevtest_bits(words[0], TEVTEST_TEV_REGISTER_HIGH));
}

struct Konst {
  int rgba[4][4]; /* the four konst colours, low 8 bits of each field */
};

/* The fraction selectors 0-7: 1, 7/8, 3/4, 5/8, 1/2, 3/8, 1/4, 1/8. */
static const int fraction[8] = {255, 223, 191, 159, 128, 96, 64, 32};

static int konst_color_channel(const struct Konst* k, unsigned sel, unsigned channel) {
  if (sel < 8) return fraction[sel];
  if (sel < 12) return 0;
  if (sel < 16) return k->rgba[sel - 12][channel]; /* the whole colour */
  return k->rgba[(sel - 16) % 4][(sel - 16) / 4];  /* Kn_R, Kn_G, Kn_B, Kn_A everywhere */
}

static int konst_alpha(const struct Konst* k, unsigned sel) {
  if (sel < 8) return fraction[sel];
  if (sel < 16) return 0;
  return k->rgba[(sel - 16) % 4][(sel - 16) / 4];
}

/* Whether the mode fields of a stage word are all 0: no bias, add, no clamp, scale 1. */
static int mode_is_plain(uint32_t word) {
  return tevtest_bits(word, TEVTEST_TEV_BIAS) == 0 && tevtest_bits(word, TEVTEST_TEV_OP) == 0 &&
         tevtest_bits(word, TEVTEST_TEV_CLAMP) == 0 && tevtest_bits(word, TEVTEST_TEV_SCALE) == 0;
}

/* Whether a stage's colour word (cc) and alpha word (ac) pass d on: a, b and c the Zero input
 * (colour 15, alpha 7), in a plain mode. */
static int stage_passes_d_on(uint32_t cc, uint32_t ac) {
  return tevtest_bits(cc, TEVTEST_TEV_COLOR_A) == 15 &&
         tevtest_bits(cc, TEVTEST_TEV_COLOR_B) == 15 &&
         tevtest_bits(cc, TEVTEST_TEV_COLOR_C) == 15 && mode_is_plain(cc) &&
         tevtest_bits(ac, TEVTEST_TEV_ALPHA_A) == 7 && tevtest_bits(ac, TEVTEST_TEV_ALPHA_B) == 7 &&
         tevtest_bits(ac, TEVTEST_TEV_ALPHA_C) == 7 && mode_is_plain(ac);
}

/* The colour the stages give for every pixel. */
static void shade(tevtest_gpu* gpu, uint8_t out[4]) {
  struct Konst k;
  int regs[4][4]; /* prev, c0, c1, c2 */
  for (unsigned i = 0; i < 4; ++i) {
    int konst[4];
    tev_register(gpu->tev_regs[i], regs[i]);
    tev_register(gpu->konst_regs[i], konst);
    for (unsigned c = 0; c < 4; ++c) k.rgba[i][c] = konst[c] & 0xFF;
  }
  const unsigned stages =
      tevtest_bits(gpu->bp[TEVTEST_BP_GEN_MODE], TEVTEST_GEN_MODE_TEV_STAGES) + 1;
  for (unsigned s = 0; s < stages; ++s) {
    const uint32_t cc = gpu->bp[TEVTEST_BP_TEV_COLOR_ENV_FIRST + 2 * s];
    const uint32_t ac = gpu->bp[TEVTEST_BP_TEV_ALPHA_ENV_FIRST + 2 * s];
    const uint32_t ksel = gpu->bp[TEVTEST_BP_TEV_KONST_SELECT_FIRST + s / 2];
    const unsigned kcsel = (s & 1) ? tevtest_bits(ksel, TEVTEST_KSEL_COLOR_ODD)
                                   : tevtest_bits(ksel, TEVTEST_KSEL_COLOR_EVEN);
    const unsigned kasel = (s & 1) ? tevtest_bits(ksel, TEVTEST_KSEL_ALPHA_ODD)
                                   : tevtest_bits(ksel, TEVTEST_KSEL_ALPHA_EVEN);
    if (!stage_passes_d_on(cc, ac))
      say_unserved(UNSERVED_COMBINER);

    int result[4];
    const unsigned d = tevtest_bits(cc, TEVTEST_TEV_COLOR_D);
    for (unsigned c = 0; c < 3; ++c) {
      if (d < 8)
        result[c] = (d & 1) ? regs[d / 2][3] : regs[d / 2][c]; /* PrevColor ... Alpha2 */
      else if (d == 12)
        result[c] = 255;
      else if (d == 13)
        result[c] = 128;
      else if (d == 14)
        result[c] = konst_color_channel(&k, kcsel, c);
      else if (d == 15)
        result[c] = 0;
      else {
        say_unserved(UNSERVED_INPUT);
        result[c] = 0;
      }
    }
    const unsigned da = tevtest_bits(ac, TEVTEST_TEV_ALPHA_D);
    if (da < 4)
      result[3] = regs[da][3]; /* PrevAlpha, Alpha0-2 */
    else if (da == 6)
      result[3] = konst_alpha(&k, kasel);
    else if (da == 7)
      result[3] = 0;
    else {
      say_unserved(UNSERVED_INPUT);
      result[3] = 0;
    }
    const unsigned color_dest = tevtest_bits(cc, TEVTEST_TEV_DEST);
    const unsigned alpha_dest = tevtest_bits(ac, TEVTEST_TEV_DEST);
    for (unsigned c = 0; c < 3; ++c) regs[color_dest][c] = result[c];
    regs[alpha_dest][3] = result[3];
    if (s + 1 == stages)
      for (unsigned c = 0; c < 4; ++c) out[c] = (uint8_t)result[c];
  }
}

/* ---- EFB and copies ----------------------------------------------------------------- */

static void draw(tevtest_gpu* gpu) {
  say_unserved(UNSERVED_PRIMITIVE);
  uint8_t rgba[4];
  shade(gpu, rgba);
  const unsigned format =
      tevtest_bits(gpu->bp[TEVTEST_BP_PE_CONTROL], TEVTEST_PE_CONTROL_PIXEL_FORMAT);
  if (format == 1) { /* RGBA6_Z24: six bits a channel, read back with the top bits repeated */
    for (unsigned c = 0; c < 4; ++c) {
      const unsigned six = rgba[c] >> 2;
      rgba[c] = (uint8_t)(six << 2 | six >> 4);
    }
  } else {
    if (format != 0) say_unserved(UNSERVED_PIXEL_FORMAT);
    rgba[3] = 255; /* RGB8_Z24 keeps no alpha */
  }
  memcpy(gpu->efb_rgba, rgba, 4);
}

static void copy(tevtest_gpu* gpu, uint32_t trigger) {
  if (tevtest_copy_format(trigger) != 6 || tevtest_bits(trigger, TEVTEST_COPY_TRIGGER_HALF_SCALE) ||
      tevtest_bits(trigger, 12, 4) /* frame to field, to XFB, intensity */ ||
      tevtest_bits(trigger, TEVTEST_COPY_TRIGGER_GAMMA)) {
    say_unserved(UNSERVED_COPY);
    return;
  }
  const uint32_t size = gpu->bp[TEVTEST_BP_COPY_SOURCE_SIZE];
  const uint32_t width = tevtest_bits(size, TEVTEST_COPY_WIDTH) + 1;
  const uint32_t height = tevtest_bits(size, TEVTEST_COPY_HEIGHT) + 1;
  const uint32_t dest_word = gpu->bp[TEVTEST_BP_COPY_DESTINATION];
  const uint32_t stride_word = gpu->bp[TEVTEST_BP_COPY_DESTINATION_STRIDE];
  const uint64_t dest = (uint64_t)tevtest_bits(dest_word, TEVTEST_COPY_DESTINATION_ADDRESS) << 5;
  const uint64_t stride =
      (uint64_t)tevtest_bits(stride_word, TEVTEST_COPY_DESTINATION_STRIDE_UNITS) << 5;
  const uint32_t tiles_x = (width + 3) / 4, tiles_y = (height + 3) / 4;
  /* One RGBA8 tile: 16 alpha-red pairs, then 16 green-blue pairs. */
  uint8_t tile[64];
  for (int i = 0; i < 16; ++i) {
    tile[2 * i] = gpu->efb_rgba[3];
    tile[2 * i + 1] = gpu->efb_rgba[0];
    tile[32 + 2 * i] = gpu->efb_rgba[1];
    tile[33 + 2 * i] = gpu->efb_rgba[2];
  }
  for (uint32_t ty = 0; ty < tiles_y; ++ty) {
    for (uint32_t tx = 0; tx < tiles_x; ++tx) {
      const uint64_t at = dest + ty * stride + tx * 64u;
      if (at + 64 > gpu->host.memory_size) {
        say_unserved(UNSERVED_COPY);
        return;
      }
      memcpy(gpu->host.memory + at, tile, 64);
    }
  }
  if (tevtest_bits(trigger, TEVTEST_COPY_TRIGGER_CLEAR)) { /* the EFB takes the clear colour */
    const uint32_t alpha_red = gpu->bp[TEVTEST_BP_CLEAR_ALPHA_RED];
    const uint32_t green_blue = gpu->bp[TEVTEST_BP_CLEAR_GREEN_BLUE];
    gpu->efb_rgba[0] = (uint8_t)tevtest_bits(alpha_red, TEVTEST_CLEAR_RED);
    gpu->efb_rgba[3] = (uint8_t)tevtest_bits(alpha_red, TEVTEST_CLEAR_ALPHA);
    gpu->efb_rgba[2] = (uint8_t)tevtest_bits(green_blue, TEVTEST_CLEAR_BLUE);
    gpu->efb_rgba[1] = (uint8_t)tevtest_bits(green_blue, TEVTEST_CLEAR_GREEN);
  }
}

/* ---- Command stream ----------------------------------------------------------------- */

static void load_bp(tevtest_gpu* gpu, uint32_t word) {
  const unsigned address = word >> 24;
  const uint32_t content = word & 0xFFFFFFu;
  if (address == TEVTEST_BP_MASK) { /* mask for the next load */
    gpu->bp_mask = content;
    return;
  }
  gpu->bp[address] = (gpu->bp[address] & ~gpu->bp_mask) | (content & gpu->bp_mask);
  gpu->bp_mask = 0xFFFFFFu;
  switch (address) {
    case TEVTEST_BP_DRAW_DONE: /* everything before it is done here already */
      set_status(gpu, FINISH_STATUS);
      break;
    case TEVTEST_BP_TOKEN:
      atomic_store(&gpu->pe_token, content & 0xFFFFu);
      break;
    case TEVTEST_BP_TOKEN_INTERRUPT:
      atomic_store(&gpu->pe_token, content & 0xFFFFu);
      set_status(gpu, TOKEN_STATUS);
      break;
    case TEVTEST_BP_COPY_TRIGGER:
      copy(gpu, gpu->bp[TEVTEST_BP_COPY_TRIGGER]);
      break;
    default:
      if (address >= TEVTEST_BP_TEV_REGISTER_FIRST && address <= TEVTEST_BP_TEV_REGISTER_LAST) {
        uint32_t(*words)[2] = tevtest_bits(gpu->bp[address], TEVTEST_TEV_REGISTER_KONST)
                                  ? gpu->konst_regs
                                  : gpu->tev_regs;
        words[(address - TEVTEST_BP_TEV_REGISTER_FIRST) / 2][address & 1] = gpu->bp[address];
      }
      break;
  }
}

/* A packet's head has arrived (the walker has taken CP loads into its registers). */
static void on_packet(void* context, const tevtest_cmd_packet* packet) {
  tevtest_gpu* gpu = context;
  const uint8_t* h = packet->head;
  if (!packet->known)
    say_unserved(UNSERVED_OPCODE);
  else if (h[0] == TEVTEST_CMD_LOAD_BP)
    load_bp(gpu, tevtest_be32(h + 1));
  else if (tevtest_cmd_is_draw(h[0]) && tevtest_be16(h + 1) != 0)
    draw(gpu);
}

static void execute(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
  tevtest_cmd_walker_feed(&gpu->walker, bytes, size);
}

/* The work waits for sync, or for the buffer to fill. */
static void work_off(tevtest_gpu* gpu) {
  execute(gpu, gpu->pending, gpu->pending_size);
  gpu->pending_size = 0;
}

static void write_fifo(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
  while (size != 0) {
    if (gpu->pending_size == sizeof gpu->pending) work_off(gpu);
    uint32_t n = (uint32_t)sizeof gpu->pending - gpu->pending_size;
    if (n > size) n = size;
    memcpy(gpu->pending + gpu->pending_size, bytes, n);
    gpu->pending_size += n;
    bytes += n;
    size -= n;
  }
}

static void sync_gpu(tevtest_gpu* gpu) { work_off(gpu); }

/* ---- The module table ----------------------------------------------------------------- */

static tevtest_gpu* create(const tevtest_gpu_host* host) {
  if (host == NULL || host->size < sizeof(tevtest_gpu_host) || host->memory == NULL) {
    fprintf(stderr, "konst GPU: the host gave no main memory\n");
    return NULL;
  }
  tevtest_gpu* gpu = calloc(1, sizeof(tevtest_gpu));
  if (gpu == NULL) return NULL;
  gpu->host = *host;
  gpu->bp_mask = 0xFFFFFFu;
  gpu->walker.on_packet = on_packet;
  gpu->walker.context = gpu;
  gpu->efb_rgba[3] = 255;
  return gpu;
}

static void destroy(tevtest_gpu* gpu) { free(gpu); }
static uint32_t threading(const tevtest_gpu* gpu) {
  (void)gpu;
  return TEVTEST_GPU_HOST_DRIVEN;
}
static void set_fifo(tevtest_gpu* gpu, uint32_t base, uint32_t size) {
  (void)gpu, (void)base, (void)size; /* the bytes come through write_fifo; no ring is kept */
}

static int read_register(tevtest_gpu* gpu, uint32_t space, uint32_t address, uint32_t* value) {
  if (address > 0xFF || space > TEVTEST_GPU_SPACE_CP) return 0;
  *value = space == TEVTEST_GPU_SPACE_BP ? gpu->bp[address] : gpu->walker.cp[address];
  return 1;
}

static const tevtest_gpu_module konst_gpu = {
    .abi_version = TEVTEST_GPU_ABI_VERSION,
    .size = sizeof(tevtest_gpu_module),
    .name = "konst GPU (example)",
    .create = create,
    .destroy = destroy,
    .threading = threading,
    .set_fifo = set_fifo,
    .write_fifo = write_fifo,
    .sync = sync_gpu,
    .read_pe = read_pe,
    .write_pe = write_pe,
    .interrupt_lines = interrupt_lines,
    .read_register = read_register,
    .waiting_inside_packet = NULL, /* optional, and not told here */
};

TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t host_abi_version) {
  (void)host_abi_version; /* the host compares the versions */
  return &konst_gpu;
}

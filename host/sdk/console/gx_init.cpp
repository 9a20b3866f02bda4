// GX_Init: the command FIFO, the GPU and its interrupts, and the default GPU state.
//
// The state GX_Init leaves, in the order it is written (BP words with their address in
// bits 24-31; encodings as the GPU model decodes them):
//
//   Register                      Value        Meaning
//   BP 0x00 gen mode              0x00004001   1 texgen, 0 colour channels, 1 TEV stage,
//                                              cull back faces (front faces are clockwise)
//   BP 0x20 / 0x21 scissor        0x20156156   (0, 0) to (639, 527) inclusive, each + 342
//                                 0x213D5365
//   BP 0x59 scissor offset        0x5902ACAB   x 171, y 171 (342 / 2)
//   BP 0x40 z mode                0x40000017   depth test on, LEqual, depth update on
//   BP 0x41 blend mode            0x410004BC   blending off, logic op off (Clear), dither on,
//                                              colour and alpha update on,
//                                              src SrcAlpha, dst InvSrcAlpha
//   BP 0x42 constant alpha        0x42000000   off
//   BP 0x43 PE control            0x43000000   RGB8_Z24, linear depth, early depth test off
//   BP 0xF3 alpha compare         0xF33F0000   comp0 = comp1 = Always, logic And: always passes
//   BP 0x4F / 0x50 / 0x51 clear   0x4F00FF00   copy clear colour black, alpha 0xFF,
//                                 0x50000000   depth 0xFFFFFF
//                                 0x51FFFFFF
//   BP 0xC0 / 0xC1 TEV stage 0    0xC008FFF8   replace: colour = texture colour,
//                                 0xC108FFC0   alpha = texture alpha (clamped, scale 1)
//   BP 0xC2+2s / 0xC3+2s, s 1-15  0x..08FFF0   pass the previous stage through:
//                                 0x..08FF80   colour = CPREV, alpha = APREV
//   BP 0x28-0x2B TEV orders       0x28049040   stages 0-7: texcoord s, texmap s, texture on,
//                                 0x2905B052   colour channel 0
//                                 0x2A06D064
//                                 0x2B07F076
//   BP 0x2C-0x2F TEV orders       0x..3BF3BF   stages 8-15: no texture, colour channel zero
//   BP 0xF6-0xFD konst select     0x..018064   swap tables identity (table t: red/green in
//                                 0x..01806E   0xF6+2t, blue/alpha in 0xF7+2t), konst colour
//                                              1/4, konst alpha 1 for every stage
//   CP 0x30 / 0x40 matrix index   0            position matrix 0, texture matrices 0
//   CP 0x50 / 0x60 vertex desc    0            no attributes
//   CP 0x70+f, 0x80+f, 0x90+f     0x40000000,  every vertex format: all fields 0 (byte
//                                 0x80000000,  dequantisation and vertex cache enhancement
//                                 0            on)
//   XF 0x0000-0x000B              identity     position matrix 0
//   XF 0x1005 clip mode           0            clipping on
//   XF 0x1008 attribute counts    0            no colours, normals or texcoords
//   XF 0x1009 colour channels     0
//   XF 0x100A / 0x100B ambient    0x00000000   black
//   XF 0x100C / 0x100D material   0xFFFFFFFF   white
//   XF 0x100E-0x1011 channel ctrl 0x00000001   lighting off, material colour from the vertex
//   XF 0x1018 / 0x1019 mtx index  0            as CP 0x30 / 0x40
//   XF 0x101A-0x101F viewport     origin (0, 0), 640 x 528, depth 0 to 1
//   XF 0x1020-0x1026 projection   orthographic 1, 0, 1, 0, 1, 0 (identity)
//   XF 0x103F texgens             1
//   PE interrupt control          0x000F       token and finish interrupts enabled, both
//                                              statuses acknowledged
//
// GX_Init also installs its own PE finish and token handlers (they acknowledge the
// interrupt and do nothing else) and unmasks both interrupts. Nothing is flushed: the last
// bytes may wait in the write-gather buffer for the next commands.
#include "gpu_port.h"
#include "gx_state.h"
#include "host/pe_window.h"

namespace hostsdk::gx {
namespace {

constexpr u32 kCullBack = 1;

void AcknowledgeFinish(u32, void*) {
  PeRegisterWrite(TEVTEST_PE_INTERRUPT_CONTROL,
                  PeRegisterRead(TEVTEST_PE_INTERRUPT_CONTROL) | 0x0008);
}
void AcknowledgeToken(u32, void*) {
  PeRegisterWrite(TEVTEST_PE_INTERRUPT_CONTROL,
                  PeRegisterRead(TEVTEST_PE_INTERRUPT_CONTROL) | 0x0004);
}

u32 TevOrderHalf(u32 stage) {
  if (stage < 8) return Field(stage, 0, 3) | Field(stage, 3, 3) | Field(1, 6, 1);  // colour 0
  return Field(7, 0, 3) | Field(7, 3, 3) | Field(7, 7, 3);  // no texture, colour zero
}

void WriteDefaultBp() {
  State& s = Shadow();
  s.genmode = Field(1, TEVTEST_GEN_MODE_TEXGENS) | Field(0, TEVTEST_GEN_MODE_COLOR_CHANNELS) |
              Field(0, TEVTEST_GEN_MODE_TEV_STAGES) | Field(kCullBack, TEVTEST_GEN_MODE_CULL);
  LoadBp(TEVTEST_BP_GEN_MODE, s.genmode);

  GX_SetScissor(0, 0, 640, 528);
  LoadBp(TEVTEST_BP_SCISSOR_OFFSET, Field(171, 0, 10) | Field(171, 10, 10));

  LoadBp(TEVTEST_BP_Z_MODE, Field(1, 0, 1) | Field(3, 1, 3) | Field(1, 4, 1));  // LEqual
  const u32 blend = Field(1, 2, 1) | Field(1, 3, 1) | Field(1, 4, 1) |  // dither, updates
                    Field(5, 5, 3) | Field(4, 8, 3);                    // InvSrcAlpha, SrcAlpha
  LoadBp(TEVTEST_BP_BLEND_MODE, blend);
  LoadBp(TEVTEST_BP_CONSTANT_ALPHA, 0);
  LoadBp(TEVTEST_BP_PE_CONTROL, 0);
  LoadBp(TEVTEST_BP_ALPHA_COMPARE, Field(7, 16, 3) | Field(7, 19, 3));
  GX_SetCopyClear(GXColor{0x00, 0x00, 0x00, 0xFF}, 0x00FFFFFF);

  SetTevOp(0, GX_REPLACE);
  for (u8 stage = 1; stage < GX_MAX_TEVSTAGE; ++stage) SetTevOp(stage, GX_PASSCLR);

  for (u32 n = 0; n < 8; ++n) {
    s.tev_order[n] = TevOrderHalf(2 * n) | (TevOrderHalf(2 * n + 1) << 12);
    LoadBp(TEVTEST_BP_TEV_ORDER_FIRST + n, s.tev_order[n]);
  }

  for (u32 n = 0; n < 8; ++n) {
    // Identity swap tables: red, green in the even words, blue, alpha in the odd ones.
    const u32 swap = (n % 2 == 0)
                         ? Field(0, TEVTEST_KSEL_SWAP_FIRST) | Field(1, TEVTEST_KSEL_SWAP_SECOND)
                         : Field(2, TEVTEST_KSEL_SWAP_FIRST) | Field(3, TEVTEST_KSEL_SWAP_SECOND);
    const u32 konst = Field(6, TEVTEST_KSEL_COLOR_EVEN) | Field(0, TEVTEST_KSEL_ALPHA_EVEN) |
                      Field(6, TEVTEST_KSEL_COLOR_ODD) | Field(0, TEVTEST_KSEL_ALPHA_ODD);
    LoadBp(TEVTEST_BP_TEV_KONST_SELECT_FIRST + n, swap | konst);
  }
}

void WriteDefaultCp() {
  State& s = Shadow();
  LoadCp(TEVTEST_CP_MATRIX_INDEX_A, 0);
  LoadCp(TEVTEST_CP_MATRIX_INDEX_B, 0);
  s.vcd_lo = s.vcd_hi = 0;
  LoadCp(TEVTEST_CP_VCD_LO, 0);
  LoadCp(TEVTEST_CP_VCD_HI, 0);
  for (u32 f = 0; f < 8; ++f) {
    s.vat[f][0] = Field(1, 30, 1);
    s.vat[f][1] = Field(1, 31, 1);
    s.vat[f][2] = 0;
    LoadCp(TEVTEST_CP_VAT_A + f, s.vat[f][0]);
    LoadCp(TEVTEST_CP_VAT_B + f, s.vat[f][1]);
    LoadCp(TEVTEST_CP_VAT_C + f, s.vat[f][2]);
  }
}

void WriteDefaultXf() {
  State& s = Shadow();
  Mtx identity;
  ps_guMtxIdentity(identity);
  GX_LoadPosMtxImm(identity, GX_PNMTX0);

  LoadXf(TEVTEST_XF_CLIP_MODE, 0);

  s.num_chans = 0;
  // The ten registers from the vertex counts to the last channel control, in one load.
  BeginLoadXf(TEVTEST_XF_VERTEX_COUNTS, 10);
  wgPipe->U32 = VertexAttributeCounts(s);
  wgPipe->U32 = s.num_chans;                             // colour channel count
  for (int i = 0; i < 2; ++i) wgPipe->U32 = 0x00000000;  // ambient colours
  for (int i = 0; i < 2; ++i) wgPipe->U32 = 0xFFFFFFFF;  // material colours
  for (int i = 0; i < 4; ++i) wgPipe->U32 = 0x00000001;  // colour and alpha controls

  LoadXf(TEVTEST_XF_POSITION_MATRIX_INDEX, 0);
  LoadXf(TEVTEST_XF_TEXTURE_MATRIX_INDEX, 0);
  GX_SetViewport(0.0f, 0.0f, 640.0f, 528.0f, 0.0f, 1.0f);

  Mtx44 projection = {};
  projection[0][0] = projection[1][1] = projection[2][2] = 1.0f;
  GX_LoadProjectionMtx(projection, GX_ORTHOGRAPHIC);

  s.num_texgens = 1;
  LoadXf(TEVTEST_XF_TEXGEN_COUNT, s.num_texgens);
}

GXFifoObj fifo_object;

}  // namespace
}  // namespace hostsdk::gx

GXFifoObj* GX_Init(void* base, u32 size) {
  using namespace hostsdk::gx;
  hostsdk::StartGpu(base, size);

  IRQ_Request(IRQ_PI_PEFINISH, AcknowledgeFinish, nullptr);
  IRQ_Request(IRQ_PI_PETOKEN, AcknowledgeToken, nullptr);
  __UnmaskIrq(IRQMASK(IRQ_PI_PEFINISH) | IRQMASK(IRQ_PI_PETOKEN));
  hostsdk::PeRegisterWrite(TEVTEST_PE_INTERRUPT_CONTROL, 0x000F);

  WriteDefaultBp();
  WriteDefaultCp();
  WriteDefaultXf();
  State& s = Shadow();
  s.vcd_dirty = false;
  s.vat_dirty = 0;
  s.counts_dirty = false;
  s.genmode_dirty = false;
  return &fifo_object;
}

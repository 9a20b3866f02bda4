// The GX state the SDK stand-in keeps: shadows of registers that several calls share, the
// held (not yet written) state, and the packet writers the GX calls use.
#pragma once

#include <gccore.h>
#include <tevtest/command_stream.h>
#include <tevtest/registers.h>

namespace hostsdk::gx {

// Packets, written through wgPipe exactly as the program writes its own. A BP word carries
// its address in bits 24-31 and its content in bits 0-23.
inline void LoadBp(u32 address, u32 content) {
  wgPipe->U8 = TEVTEST_CMD_LOAD_BP;
  wgPipe->U32 = (address << 24) | content;
}
inline void LoadCp(u32 address, u32 value) {
  wgPipe->U8 = TEVTEST_CMD_LOAD_CP;
  wgPipe->U8 = static_cast<u8>(address);
  wgPipe->U32 = value;
}
inline void BeginLoadXf(u32 address, u32 count) {
  wgPipe->U8 = TEVTEST_CMD_LOAD_XF;
  wgPipe->U32 = ((count - 1) << 16) | address;
}
inline void LoadXf(u32 address, u32 value) {
  BeginLoadXf(address, 1);
  wgPipe->U32 = value;
}

// Field helper: `value` placed at bit `pos`, `width` bits wide.
constexpr u32 Field(u32 value, unsigned pos, unsigned width) {
  return (value & ((1u << width) - 1u)) << pos;
}
inline void SetField(u32& word, u32 value, unsigned pos, unsigned width) {
  const u32 mask = ((1u << width) - 1u) << pos;
  word = (word & ~mask) | Field(value, pos, width);
}

struct State {
  u32 genmode = 0;        // TEVTEST_BP_GEN_MODE content
  u32 vcd_lo = 0;         // TEVTEST_CP_VCD_LO
  u32 vcd_hi = 0;         // TEVTEST_CP_VCD_HI
  u32 vat[8][3] = {};     // TEVTEST_CP_VAT_A, _B, _C + f
  u32 tev_order[8] = {};  // TEVTEST_BP_TEV_ORDER_FIRST + n content
  u32 num_chans = 0;      // TEVTEST_XF_COLOR_CHANNEL_COUNT
  u32 num_texgens = 0;    // TEVTEST_XF_TEXGEN_COUNT

  // Held until GX_Begin / GX_Flush.
  bool vcd_dirty = false;
  u8 vat_dirty = 0;  // one bit per vertex format
  bool counts_dirty = false;
  bool genmode_dirty = false;

  // Recorded copy settings (written by the SDK's own copy calls, which the program never
  // makes).
  u16 copy_src[4] = {};
  u16 copy_dst_width = 0, copy_dst_height = 0;
  u32 copy_dst_format = 0;
  bool copy_dst_mipmap = false;
};

// Main thread only, like the pipe.
State& Shadow();

// Writes every held register load.
void SendHeldState();

// TEV stage set-up shared by GX_Init and the GX calls (written at once).
void SetTevOrder(u8 stage, u8 texcoord, u32 texmap, u8 color);
void SetTevOp(u8 stage, u8 mode);

// TEVTEST_XF_VERTEX_COUNTS (colours, normals and texture coordinates per vertex) for the
// current vertex descriptor.
u32 VertexAttributeCounts(const State& s);

}  // namespace hostsdk::gx

// The GX state the SDK stand-in keeps: shadows of registers that several calls share, the
// held (not yet written) state, and the packet writers the GX calls use.
#pragma once

#include <gccore.h>

namespace hostsdk::gx {

// Packets, written through wgPipe exactly as the program writes its own.
inline void LoadBp(u32 word) {
  wgPipe->U8 = 0x61;
  wgPipe->U32 = word;
}
inline void LoadCp(u8 address, u32 value) {
  wgPipe->U8 = 0x08;
  wgPipe->U8 = address;
  wgPipe->U32 = value;
}
inline void BeginLoadXf(u16 address, u32 count) {
  wgPipe->U8 = 0x10;
  wgPipe->U32 = ((count - 1) << 16) | address;
}
inline void LoadXf(u16 address, u32 value) {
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
  u32 genmode = 0;        // BP 0x00 content
  u32 vcd_lo = 0;         // CP 0x50
  u32 vcd_hi = 0;         // CP 0x60
  u32 vat[8][3] = {};     // CP 0x70+f, 0x80+f, 0x90+f
  u32 tev_order[8] = {};  // BP 0x28+n content
  u32 num_chans = 0;      // XF 0x1009
  u32 num_texgens = 0;    // XF 0x103F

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

// XF 0x1008 (colours, normals and texture coordinates per vertex) for the current vertex
// descriptor.
u32 VertexAttributeCounts(const State& s);

}  // namespace hostsdk::gx

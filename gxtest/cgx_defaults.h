// Default register words that tests start from and change field by field.
//
// Each word carries its BP address and a neutral state: every TEV input reads zero, no bias,
// no scaling, results go to the previous-stage register, one colour channel, depth test off.
// The builders check nothing: stage must be 0-15 and a colour register index 0-3, or the
// address lands on another register (stage 16 gives 0xE0, the first colour register word).

#pragma once

#include "gxtest/BPMemory.h"

template <typename T>
T CGXDefault();
template <typename T>
T CGXDefault(int index);
template <typename T>
T CGXDefault(int index, bool is_konst_color);

// Callers set numtevstages to the number of stages they use minus one.
template <>
inline GenMode CGXDefault<GenMode>()
{
  GenMode genmode;
  genmode.hex = BPMEM_GENMODE << 24;
  genmode.numtexgens = 0;
  genmode.numcolchans = 1;
  genmode.flat_shading = false;
  genmode.multisampling = false;
  genmode.numtevstages = 0;
  genmode.cullmode = CullMode::None;
  genmode.numindstages = 0;
  genmode.zfreeze = false;
  return genmode;
}

template <>
inline ZMode CGXDefault<ZMode>()
{
  ZMode zmode;
  zmode.hex = BPMEM_ZMODE << 24;
  zmode.testenable = false;
  zmode.func = CompareMode::Always;
  zmode.updateenable = false;
  return zmode;
}

template <>
inline TevStageCombiner::ColorCombiner CGXDefault<TevStageCombiner::ColorCombiner>(int stage)
{
  TevStageCombiner::ColorCombiner cc;
  cc.hex = (BPMEM_TEV_COLOR_ENV + 2 * stage) << 24;
  cc.a = TevColorArg::Zero;
  cc.b = TevColorArg::Zero;
  cc.c = TevColorArg::Zero;
  cc.d = TevColorArg::Zero;
  cc.bias = TevBias::Zero;
  cc.op = TevOp::Add;
  cc.clamp = false;
  cc.scale = TevScale::Scale1;
  cc.dest = TevOutput::Prev;
  return cc;
}

template <>
inline TevStageCombiner::AlphaCombiner CGXDefault<TevStageCombiner::AlphaCombiner>(int stage)
{
  TevStageCombiner::AlphaCombiner ac;
  ac.hex = (BPMEM_TEV_ALPHA_ENV + 2 * stage) << 24;
  ac.rswap = 0;
  ac.tswap = 0;
  ac.a = TevAlphaArg::Zero;
  ac.b = TevAlphaArg::Zero;
  ac.c = TevAlphaArg::Zero;
  ac.d = TevAlphaArg::Zero;
  ac.bias = TevBias::Zero;
  ac.op = TevOp::Add;
  ac.clamp = false;
  ac.scale = TevScale::Scale1;
  ac.dest = TevOutput::Prev;
  return ac;
}

// Both stages of the pair take rasterized colour channel 0 and no texture.
template <>
inline TwoTevStageOrders CGXDefault<TwoTevStageOrders>(int index)
{
  TwoTevStageOrders orders;
  orders.hex = (BPMEM_TREF + index) << 24;
  orders.texmap0 = 7;
  orders.texcoord0 = 7;
  orders.enable0 = false;
  orders.colorchan0 = RasColorChan::Color0;
  orders.texmap1 = 0;
  orders.texcoord1 = 0;
  orders.enable1 = false;
  orders.colorchan1 = RasColorChan::Color0;
  return orders;
}

// Colour register index (or konst colour index, when is_konst_color), all components 0.
template <>
inline TevReg CGXDefault<TevReg>(int index, bool is_konst_color)
{
  const TevRegType type = is_konst_color ? TevRegType::Constant : TevRegType::Color;
  TevReg reg;
  reg.ra.hex = (BPMEM_TEV_COLOR_RA + 2 * index) << 24;
  reg.ra.red = 0;
  reg.ra.alpha = 0;
  reg.ra.type = type;
  reg.bg.hex = (BPMEM_TEV_COLOR_BG + 2 * index) << 24;
  reg.bg.blue = 0;
  reg.bg.green = 0;
  reg.bg.type = type;
  return reg;
}

// BP registers: the GPU's pixel pipeline (TEV, pixel engine, EFB copies).
//
// A BP register word is 32 bits: the register's 8-bit BP address in bits 24-31 and its
// content in bits 0-23. A word carries its own address and is sent unchanged in a BP load;
// the unions below name the content fields, their raw member is the whole word.

#pragma once

#include <cstdint>
#include <type_traits>

#include <fmt/format.h>

#include "Common/BitField.h"
#include "Common/EnumFormatter.h"

// BP register addresses. A name that starts a family is the address of its first member.
enum : std::uint32_t
{
  BPMEM_GENMODE = 0x00,
  BPMEM_DISPLAYCOPYFILTER = 0x01,
  BPMEM_IND_MTXA = 0x06,
  BPMEM_IND_MTXB = 0x07,
  BPMEM_IND_MTXC = 0x08,
  BPMEM_IND_IMASK = 0x0F,
  BPMEM_IND_CMD = 0x10,
  BPMEM_SCISSORTL = 0x20,
  BPMEM_SCISSORBR = 0x21,
  BPMEM_LINEPTWIDTH = 0x22,
  BPMEM_PERF0_TRI = 0x23,
  BPMEM_PERF0_QUAD = 0x24,
  BPMEM_RAS1_SS0 = 0x25,
  BPMEM_RAS1_SS1 = 0x26,
  BPMEM_IREF = 0x27,
  BPMEM_TREF = 0x28,  // 0x28-0x2F, one per pair of TEV stages
  BPMEM_SU_SSIZE = 0x30,
  BPMEM_SU_TSIZE = 0x31,
  BPMEM_ZMODE = 0x40,
  BPMEM_BLENDMODE = 0x41,
  BPMEM_CONSTANTALPHA = 0x42,
  BPMEM_ZCOMPARE = 0x43,  // the pixel-engine control word (PEControl)
  BPMEM_FIELDMASK = 0x44,
  BPMEM_SETDRAWDONE = 0x45,
  BPMEM_BUSCLOCK0 = 0x46,
  BPMEM_PE_TOKEN_ID = 0x47,
  BPMEM_PE_TOKEN_INT_ID = 0x48,
  BPMEM_EFB_TL = 0x49,
  BPMEM_EFB_WH = 0x4A,
  BPMEM_EFB_ADDR = 0x4B,
  BPMEM_MIPMAP_STRIDE = 0x4D,
  BPMEM_COPYYSCALE = 0x4E,
  BPMEM_CLEAR_AR = 0x4F,
  BPMEM_CLEAR_GB = 0x50,
  BPMEM_CLEAR_Z = 0x51,
  BPMEM_TRIGGER_EFB_COPY = 0x52,
  BPMEM_COPYFILTER0 = 0x53,
  BPMEM_COPYFILTER1 = 0x54,
  BPMEM_CLEARBBOX1 = 0x55,
  BPMEM_CLEARBBOX2 = 0x56,
  BPMEM_CLEAR_PIXEL_PERF = 0x57,
  BPMEM_REVBITS = 0x58,
  BPMEM_SCISSOROFFSET = 0x59,
  BPMEM_PRELOAD_ADDR = 0x60,
  BPMEM_PRELOAD_TMEMEVEN = 0x61,
  BPMEM_PRELOAD_TMEMODD = 0x62,
  BPMEM_PRELOAD_MODE = 0x63,
  BPMEM_LOADTLUT0 = 0x64,
  BPMEM_LOADTLUT1 = 0x65,
  BPMEM_TEXINVALIDATE = 0x66,
  BPMEM_PERF1 = 0x67,
  BPMEM_FIELDMODE = 0x68,
  BPMEM_BUSCLOCK1 = 0x69,
  // Texture units: four units per family, one address each.
  BPMEM_TX_SETMODE0 = 0x80,
  BPMEM_TX_SETMODE1 = 0x84,
  BPMEM_TX_SETIMAGE0 = 0x88,
  BPMEM_TX_SETIMAGE1 = 0x8C,
  BPMEM_TX_SETIMAGE2 = 0x90,
  BPMEM_TX_SETIMAGE3 = 0x94,
  BPMEM_TX_SETTLUT = 0x98,
  BPMEM_TX_SETMODE0_4 = 0xA0,
  BPMEM_TX_SETMODE1_4 = 0xA4,
  BPMEM_TX_SETIMAGE0_4 = 0xA8,
  BPMEM_TX_SETIMAGE1_4 = 0xAC,
  BPMEM_TX_SETIMAGE2_4 = 0xB0,
  BPMEM_TX_SETIMAGE3_4 = 0xB4,
  BPMEM_TX_SETTLUT_4 = 0xB8,
  // Colour and alpha combiner of each stage, interleaved: 0xC0-0xDF for 16 stages.
  BPMEM_TEV_COLOR_ENV = 0xC0,
  BPMEM_TEV_ALPHA_ENV = 0xC1,
  // The two words of each TEV colour register, interleaved: 0xE0-0xE7 for 4 registers.
  BPMEM_TEV_COLOR_RA = 0xE0,
  BPMEM_TEV_COLOR_BG = 0xE1,
  BPMEM_FOGRANGE = 0xE8,
  BPMEM_FOGPARAM0 = 0xEE,
  BPMEM_FOGBMAGNITUDE = 0xEF,
  BPMEM_FOGBEXPONENT = 0xF0,
  BPMEM_FOGPARAM3 = 0xF1,
  BPMEM_FOGCOLOR = 0xF2,
  BPMEM_ALPHACOMPARE = 0xF3,
  BPMEM_BIAS = 0xF4,
  BPMEM_ZTEX2 = 0xF5,
  BPMEM_TEV_KSEL = 0xF6,  // 0xF6-0xFD, one per pair of TEV stages
  BPMEM_BP_MASK = 0xFE,
};

// TEV enumerations

enum class TevScale : std::uint32_t
{
  Scale1 = 0,
  Scale2 = 1,
  Scale4 = 2,
  Divide2 = 3,
};

enum class TevOp : std::uint32_t
{
  Add = 0,
  Sub = 1,
};

enum class TevBias : std::uint32_t
{
  Zero = 0,
  AddHalf = 1,
  SubHalf = 2,
  Compare = 3,  // puts the stage into compare mode
};

// The op bit, read in compare mode.
enum class TevComparison : std::uint32_t
{
  GT = 0,
  EQ = 1,
};

// The scale bits, read in compare mode: which components are compared.
enum class TevCompareMode : std::uint32_t
{
  R8 = 0,
  GR16 = 1,
  BGR24 = 2,
  RGB8 = 3,  // in a colour combiner
  A8 = 3,    // in an alpha combiner
};

// Colour input 2i reads TEV colour register i (TevOutput value i), input 2i + 1 its alpha.
enum class TevColorArg : std::uint32_t
{
  PrevColor = 0,
  PrevAlpha = 1,
  Color0 = 2,
  Alpha0 = 3,
  Color1 = 4,
  Alpha1 = 5,
  Color2 = 6,
  Alpha2 = 7,
  TexColor = 8,
  TexAlpha = 9,
  RasColor = 10,
  RasAlpha = 11,
  One = 12,
  Half = 13,
  Konst = 14,
  Zero = 15,
};

// Alpha input i reads the alpha of TEV colour register i.
enum class TevAlphaArg : std::uint32_t
{
  PrevAlpha = 0,
  Alpha0 = 1,
  Alpha1 = 2,
  Alpha2 = 3,
  TexAlpha = 4,
  RasAlpha = 5,
  Konst = 6,
  Zero = 7,
};

enum class TevOutput : std::uint32_t
{
  Prev = 0,
  Color0 = 1,
  Color1 = 2,
  Color2 = 3,
};

// A TEV colour register word loads a colour register or, as Constant, a konst colour.
enum class TevRegType : std::uint32_t
{
  Color = 0,
  Constant = 1,
};

enum class KonstSel : std::uint32_t
{
  V1 = 0,
  V7_8 = 1,
  V3_4 = 2,
  V5_8 = 3,
  V1_2 = 4,
  V3_8 = 5,
  V1_4 = 6,
  V1_8 = 7,
  K0 = 12,
  K1 = 13,
  K2 = 14,
  K3 = 15,
  K0_R = 16,
  K1_R = 17,
  K2_R = 18,
  K3_R = 19,
  K0_G = 20,
  K1_G = 21,
  K2_G = 22,
  K3_G = 23,
  K0_B = 24,
  K1_B = 25,
  K2_B = 26,
  K3_B = 27,
  K0_A = 28,
  K1_A = 29,
  K2_A = 30,
  K3_A = 31,
};

enum class RasColorChan : std::uint32_t
{
  Color0 = 0,
  Color1 = 1,
  AlphaBump = 5,
  NormalizedAlphaBump = 6,
  Zero = 7,
};

// Pixel engine and EFB copy enumerations

enum class CullMode : std::uint32_t
{
  None = 0,
  Back = 1,
  Front = 2,
  All = 3,
};

enum class CompareMode : std::uint32_t
{
  Never = 0,
  Less = 1,
  Equal = 2,
  LEqual = 3,
  Greater = 4,
  NEqual = 5,
  GEqual = 6,
  Always = 7,
};

enum class SrcBlendFactor : std::uint32_t
{
  Zero = 0,
  One = 1,
  DstClr = 2,
  InvDstClr = 3,
  SrcAlpha = 4,
  InvSrcAlpha = 5,
  DstAlpha = 6,
  InvDstAlpha = 7,
};

enum class DstBlendFactor : std::uint32_t
{
  Zero = 0,
  One = 1,
  SrcClr = 2,
  InvSrcClr = 3,
  SrcAlpha = 4,
  InvSrcAlpha = 5,
  DstAlpha = 6,
  InvDstAlpha = 7,
};

enum class LogicOp : std::uint32_t
{
  Clear = 0,
  And = 1,
  AndReverse = 2,
  Copy = 3,
  AndInverted = 4,
  NoOp = 5,
  Xor = 6,
  Or = 7,
  Nor = 8,
  Equiv = 9,
  Invert = 10,
  OrReverse = 11,
  CopyInverted = 12,
  OrInverted = 13,
  Nand = 14,
  Set = 15,
};

enum class PixelFormat : std::uint32_t
{
  RGB8_Z24 = 0,
  RGBA6_Z24 = 1,
  RGB565_Z16 = 2,
  Z24 = 3,
  Y8 = 4,
  U8 = 5,
  V8 = 6,
  YUV420 = 7,
  INVALID_FMT = 0xFFFFFFFF,
};

enum class DepthFormat : std::uint32_t
{
  ZLINEAR = 0,
  ZNEAR = 1,
  ZMID = 2,
  ZFAR = 3,
  ZINV_LINEAR = 4,
  ZINV_NEAR = 5,
  ZINV_MID = 6,
  ZINV_FAR = 7,
};

// Copy formats; UPE_Copy stores them rotated (see target_pixel_format).
enum class EFBCopyFormat : std::int32_t
{
  R4 = 0,
  R8_0x1 = 1,
  RA4 = 2,
  RA8 = 3,
  RGB565 = 4,
  RGB5A3 = 5,
  RGBA8 = 6,
  A8 = 7,
  R8 = 8,
  G8 = 9,
  B8 = 10,
  RG8 = 11,
  GB8 = 12,
  XFB = 15,
};

enum class FrameToField : std::uint32_t
{
  Progressive = 0,
  InterlacedEven = 2,
  InterlacedOdd = 3,
};

enum class GammaCorrection : std::uint32_t
{
  Gamma1_0 = 0,
  Gamma1_7 = 1,
  Gamma2_2 = 2,
  Invalid2_2 = 3,
};

// Register words

// BPMEM_GENMODE
union GenMode
{
  BitField<0, 4, std::uint32_t> numtexgens;
  BitField<4, 3, std::uint32_t> numcolchans;
  BitField<7, 1, std::uint32_t> unused;
  BitField<8, 1, bool, std::uint32_t> flat_shading;
  BitField<9, 1, bool, std::uint32_t> multisampling;
  BitField<10, 4, std::uint32_t> numtevstages;  // number of stages in use minus one
  BitField<14, 2, CullMode> cullmode;
  BitField<16, 3, std::uint32_t> numindstages;
  BitField<19, 1, bool, std::uint32_t> zfreeze;
  std::uint32_t hex;
};

// BPMEM_TREF + n: stages 2n (fields ending in 0) and 2n + 1 (fields ending in 1)
union TwoTevStageOrders
{
  BitField<0, 3, std::uint32_t> texmap0;
  BitField<3, 3, std::uint32_t> texcoord0;
  BitField<6, 1, bool, std::uint32_t> enable0;
  BitField<7, 3, RasColorChan> colorchan0;
  BitField<12, 3, std::uint32_t> texmap1;
  BitField<15, 3, std::uint32_t> texcoord1;
  BitField<18, 1, bool, std::uint32_t> enable1;
  BitField<19, 3, RasColorChan> colorchan1;
  std::uint32_t hex;
};

// BPMEM_ZMODE
union ZMode
{
  BitField<0, 1, bool, std::uint32_t> testenable;
  BitField<1, 3, CompareMode> func;
  BitField<4, 1, bool, std::uint32_t> updateenable;
  std::uint32_t hex;
};

// BPMEM_BLENDMODE
union BlendMode
{
  BitField<0, 1, bool, std::uint32_t> blendenable;
  BitField<1, 1, bool, std::uint32_t> logicopenable;
  BitField<2, 1, bool, std::uint32_t> dither;
  BitField<3, 1, bool, std::uint32_t> colorupdate;
  BitField<4, 1, bool, std::uint32_t> alphaupdate;
  BitField<5, 3, DstBlendFactor> dstfactor;
  BitField<8, 3, SrcBlendFactor> srcfactor;
  BitField<11, 1, bool, std::uint32_t> subtract;
  BitField<12, 4, LogicOp> logicmode;
  std::uint32_t hex;
};

// BPMEM_ZCOMPARE: the pixel-engine control word is loaded at this address.
union PEControl
{
  BitField<0, 3, PixelFormat> pixel_format;
  BitField<3, 3, DepthFormat> zformat;
  BitField<6, 1, bool, std::uint32_t> early_ztest;
  std::uint32_t hex;
};

// BPMEM_EFB_TL (left, top) and BPMEM_EFB_WH (width - 1, height - 1) of an EFB copy
union X10Y10
{
  BitField<0, 10, std::uint32_t> x;
  BitField<10, 10, std::uint32_t> y;
  std::uint32_t hex;
};

// BPMEM_TRIGGER_EFB_COPY: loading this word starts the copy.
union UPE_Copy
{
  BitField<0, 1, bool, std::uint32_t> clamp_top;
  BitField<1, 1, bool, std::uint32_t> clamp_bottom;
  BitField<2, 1, std::uint32_t> unknown_bit;
  // An EFBCopyFormat stored rotated: ((format & 7) << 1) | (format >> 3), RGBA8 (6) as 12.
  BitField<3, 4, std::uint32_t> target_pixel_format;
  BitField<7, 2, GammaCorrection> gamma;
  BitField<9, 1, bool, std::uint32_t> half_scale;
  BitField<10, 1, bool, std::uint32_t> scale_invert;
  BitField<11, 1, bool, std::uint32_t> clear;
  BitField<12, 2, FrameToField> frame_to_field;
  BitField<14, 1, bool, std::uint32_t> copy_to_xfb;
  BitField<15, 1, bool, std::uint32_t> intensity_fmt;
  BitField<16, 1, bool, std::uint32_t> auto_conv;
  std::uint32_t Hex;
};

// The two combiner words of one TEV stage.
//
// In compare mode (bias = Compare) the op bit reads as the comparison and the scale bits
// as the compare mode: op/comparison and scale/compare_mode are the same bits.
struct TevStageCombiner
{
  // BPMEM_TEV_COLOR_ENV + 2 * stage
  union ColorCombiner
  {
    BitField<0, 4, TevColorArg> d;
    BitField<4, 4, TevColorArg> c;
    BitField<8, 4, TevColorArg> b;
    BitField<12, 4, TevColorArg> a;
    BitField<16, 2, TevBias> bias;
    BitField<18, 1, TevOp> op;
    BitField<18, 1, TevComparison> comparison;
    BitField<19, 1, bool, std::uint32_t> clamp;
    BitField<20, 2, TevScale> scale;
    BitField<20, 2, TevCompareMode> compare_mode;
    BitField<22, 2, TevOutput> dest;
    std::uint32_t hex;
  };

  // BPMEM_TEV_ALPHA_ENV + 2 * stage
  union AlphaCombiner
  {
    BitField<0, 2, std::uint32_t> rswap;
    BitField<2, 2, std::uint32_t> tswap;
    BitField<4, 3, TevAlphaArg> d;
    BitField<7, 3, TevAlphaArg> c;
    BitField<10, 3, TevAlphaArg> b;
    BitField<13, 3, TevAlphaArg> a;
    BitField<16, 2, TevBias> bias;
    BitField<18, 1, TevOp> op;
    BitField<18, 1, TevComparison> comparison;
    BitField<19, 1, bool, std::uint32_t> clamp;
    BitField<20, 2, TevScale> scale;
    BitField<20, 2, TevCompareMode> compare_mode;
    BitField<22, 2, TevOutput> dest;
    std::uint32_t hex;
  };

  ColorCombiner colorC;
  AlphaCombiner alphaC;
};

// The two words of TEV colour register i, at BPMEM_TEV_COLOR_RA + 2i and BPMEM_TEV_COLOR_BG + 2i.
// Components are signed 11-bit values, -1024 to 1023; bit 11 stays 0.
struct TevReg
{
  union RA
  {
    BitField<0, 11, int, int> red;
    BitField<12, 11, int, int> alpha;
    BitField<23, 1, TevRegType, std::uint32_t> type;
    std::uint32_t hex;
  };

  union BG
  {
    BitField<0, 11, int, int> blue;
    BitField<12, 11, int, int> green;
    BitField<23, 1, TevRegType, std::uint32_t> type;
    std::uint32_t hex;
  };

  RA ra;
  BG bg;
};

// BPMEM_TEV_KSEL + n: konst selection of stages 2n (fields ending in 0) and 2n + 1
union TevKSel
{
  BitField<0, 2, std::uint32_t> swap1;
  BitField<2, 2, std::uint32_t> swap2;
  BitField<4, 5, KonstSel> kcsel0;
  BitField<9, 5, KonstSel> kasel0;
  BitField<14, 5, KonstSel> kcsel1;
  BitField<19, 5, KonstSel> kasel1;
  std::uint32_t hex;
};

// The low six bits of a texture-unit BP address (the BPMEM_TX_ families): the unit is
// UnitIdLow + 4 * UnitIdHigh, Reg the register of that unit.
union TexUnitAddress
{
  enum class Register : std::uint32_t
  {
    SETMODE0 = 0,
    SETMODE1 = 1,
    SETIMAGE0 = 2,
    SETIMAGE1 = 3,
    SETIMAGE2 = 4,
    SETIMAGE3 = 5,
    SETTLUT = 6,
    UNKNOWN = 7,
  };

  BitField<0, 2, std::uint32_t> UnitIdLow;
  BitField<2, 3, Register> Reg;
  BitField<5, 1, std::uint32_t> UnitIdHigh;
  BitField<0, 6, std::uint32_t> FullAddress;
  std::uint32_t hex;
};

// Every register word is a plain word that can be copied byte for byte.
#define BPMEMORY_CHECK_WORD(type, words)                                                           \
  static_assert(std::is_trivially_copyable_v<type> && sizeof(type) == 4 * (words),                 \
                #type " must be exactly its register words")
BPMEMORY_CHECK_WORD(GenMode, 1);
BPMEMORY_CHECK_WORD(TwoTevStageOrders, 1);
BPMEMORY_CHECK_WORD(ZMode, 1);
BPMEMORY_CHECK_WORD(BlendMode, 1);
BPMEMORY_CHECK_WORD(PEControl, 1);
BPMEMORY_CHECK_WORD(X10Y10, 1);
BPMEMORY_CHECK_WORD(UPE_Copy, 1);
BPMEMORY_CHECK_WORD(TevStageCombiner::ColorCombiner, 1);
BPMEMORY_CHECK_WORD(TevStageCombiner::AlphaCombiner, 1);
BPMEMORY_CHECK_WORD(TevStageCombiner, 2);
BPMEMORY_CHECK_WORD(TevReg::RA, 1);
BPMEMORY_CHECK_WORD(TevReg::BG, 1);
BPMEMORY_CHECK_WORD(TevReg, 2);
BPMEMORY_CHECK_WORD(TevKSel, 1);
BPMEMORY_CHECK_WORD(TexUnitAddress, 1);
#undef BPMEMORY_CHECK_WORD

// Names of the combiner settings in messages

template <>
struct fmt::formatter<TevScale> : EnumFormatter<TevScale::Divide2>
{
  constexpr formatter() : EnumFormatter({"1", "2", "4", "0.5"}) {}
};

template <>
struct fmt::formatter<TevOp> : EnumFormatter<TevOp::Sub>
{
  constexpr formatter() : EnumFormatter({"Add", "Subtract"}) {}
};

template <>
struct fmt::formatter<TevBias> : EnumFormatter<TevBias::Compare>
{
  constexpr formatter() : EnumFormatter({"0", "+0.5", "-0.5", "compare"}) {}
};

// CP registers: the vertex descriptor and the attribute formats of the vertex stream.
//
// CP words carry no address; the address travels in the CP load packet:
// TVtxDesc Hex0 at 0x50, Hex1 at 0x60, and vertex format 0's groups g0, g1, g2 at
// 0x70, 0x80 and 0x90.

#pragma once

#include <cstdint>
#include <type_traits>

#include "Common/BitField.h"

// Component number formats (the ...Format fields)
enum : std::uint32_t
{
  VA_FMT_U8 = 0,
  VA_FMT_S8 = 1,
  VA_FMT_U16 = 2,
  VA_FMT_S16 = 3,
  VA_FMT_F32 = 4,
};

// Colour formats (the ...Comp fields)
enum : std::uint32_t
{
  VA_FMT_RGB565 = 0,
  VA_FMT_RGB8 = 1,
  VA_FMT_RGBX8 = 2,
  VA_FMT_RGBA4 = 3,
  VA_FMT_RGBA6 = 4,
  VA_FMT_RGBA8 = 5,
};

// Position elements (PosElements)
enum : std::uint32_t
{
  VA_TYPE_POS_XY = 0,
  VA_TYPE_POS_XYZ = 1,
};

// Colour elements (Color0Elements, Color1Elements)
enum : std::uint32_t
{
  VA_TYPE_CLR_RGB = 0,
  VA_TYPE_CLR_RGBA = 1,
};

// Attribute presence in the vertex descriptor
enum : std::uint32_t
{
  VTXATTR_NONE = 0,     // absent
  VTXATTR_DIRECT = 1,   // the value is in the vertex
  VTXATTR_INDEX8 = 2,   // an 8-bit index
  VTXATTR_INDEX16 = 3,  // a 16-bit index
};

// The vertex descriptor: one 64-bit word, loaded as its two halves Hex0 and Hex1.
union TVtxDesc
{
  BitField<0, 1, std::uint64_t> PosMatIdx;
  BitField<1, 1, std::uint64_t> Tex0MatIdx;
  BitField<2, 1, std::uint64_t> Tex1MatIdx;
  BitField<3, 1, std::uint64_t> Tex2MatIdx;
  BitField<4, 1, std::uint64_t> Tex3MatIdx;
  BitField<5, 1, std::uint64_t> Tex4MatIdx;
  BitField<6, 1, std::uint64_t> Tex5MatIdx;
  BitField<7, 1, std::uint64_t> Tex6MatIdx;
  BitField<8, 1, std::uint64_t> Tex7MatIdx;
  BitField<9, 2, std::uint64_t> Position;
  BitField<11, 2, std::uint64_t> Normal;
  BitField<13, 2, std::uint64_t> Color0;
  BitField<15, 2, std::uint64_t> Color1;
  BitField<17, 2, std::uint64_t> Tex0Coord;
  BitField<19, 2, std::uint64_t> Tex1Coord;
  BitField<21, 2, std::uint64_t> Tex2Coord;
  BitField<23, 2, std::uint64_t> Tex3Coord;
  BitField<25, 2, std::uint64_t> Tex4Coord;
  BitField<27, 2, std::uint64_t> Tex5Coord;
  BitField<29, 2, std::uint64_t> Tex6Coord;
  BitField<31, 2, std::uint64_t> Tex7Coord;  // straddles the halves: one bit in each

  BitField<0, 32, std::uint64_t> Hex0;
  BitField<32, 32, std::uint64_t> Hex1;
  // No byte view: its bytes would come in the other order on the console's big-endian CPU.
  std::uint64_t Hex;
};

union UVAT_group0
{
  BitField<0, 1, std::uint32_t> PosElements;
  BitField<1, 3, std::uint32_t> PosFormat;
  BitField<4, 5, std::uint32_t> PosFrac;
  BitField<9, 1, std::uint32_t> NormalElements;
  BitField<10, 3, std::uint32_t> NormalFormat;
  BitField<13, 1, std::uint32_t> Color0Elements;
  BitField<14, 3, std::uint32_t> Color0Comp;
  BitField<17, 1, std::uint32_t> Color1Elements;
  BitField<18, 3, std::uint32_t> Color1Comp;
  BitField<21, 1, std::uint32_t> Tex0CoordElements;
  BitField<22, 3, std::uint32_t> Tex0CoordFormat;
  BitField<25, 5, std::uint32_t> Tex0Frac;
  BitField<30, 1, std::uint32_t> ByteDequant;
  BitField<31, 1, std::uint32_t> NormalIndex3;
  std::uint32_t Hex;
};

union UVAT_group1
{
  BitField<0, 1, std::uint32_t> Tex1CoordElements;
  BitField<1, 3, std::uint32_t> Tex1CoordFormat;
  BitField<4, 5, std::uint32_t> Tex1Frac;
  BitField<9, 1, std::uint32_t> Tex2CoordElements;
  BitField<10, 3, std::uint32_t> Tex2CoordFormat;
  BitField<13, 5, std::uint32_t> Tex2Frac;
  BitField<18, 1, std::uint32_t> Tex3CoordElements;
  BitField<19, 3, std::uint32_t> Tex3CoordFormat;
  BitField<22, 5, std::uint32_t> Tex3Frac;
  BitField<27, 1, std::uint32_t> Tex4CoordElements;
  BitField<28, 3, std::uint32_t> Tex4CoordFormat;
  std::uint32_t Hex;
};

union UVAT_group2
{
  BitField<0, 5, std::uint32_t> Tex4Frac;  // texture coordinate 4 begins in group 1
  BitField<5, 1, std::uint32_t> Tex5CoordElements;
  BitField<6, 3, std::uint32_t> Tex5CoordFormat;
  BitField<9, 5, std::uint32_t> Tex5Frac;
  BitField<14, 1, std::uint32_t> Tex6CoordElements;
  BitField<15, 3, std::uint32_t> Tex6CoordFormat;
  BitField<18, 5, std::uint32_t> Tex6Frac;
  BitField<23, 1, std::uint32_t> Tex7CoordElements;
  BitField<24, 3, std::uint32_t> Tex7CoordFormat;
  BitField<27, 5, std::uint32_t> Tex7Frac;
  std::uint32_t Hex;
};

// The three attribute format groups of one vertex format.
struct VAT
{
  UVAT_group0 g0;
  UVAT_group1 g1;
  UVAT_group2 g2;
};

static_assert(std::is_trivially_copyable_v<TVtxDesc> && sizeof(TVtxDesc) == 8);
static_assert(std::is_trivially_copyable_v<UVAT_group0> && sizeof(UVAT_group0) == 4);
static_assert(std::is_trivially_copyable_v<UVAT_group1> && sizeof(UVAT_group1) == 4);
static_assert(std::is_trivially_copyable_v<UVAT_group2> && sizeof(UVAT_group2) == 4);
static_assert(std::is_trivially_copyable_v<VAT> && sizeof(VAT) == 12);

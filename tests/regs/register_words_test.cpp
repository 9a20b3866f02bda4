// Known register words: each one is composed from its fields (or from its default builder
// and a few fields) and must give exactly the word; the word read back must give the fields.

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "gxtest/BPMemory.h"
#include "gxtest/CPMemory.h"
#include "gxtest/XFMemory.h"
#include "gxtest/cgx_defaults.h"

namespace
{
using CC = TevStageCombiner::ColorCombiner;
using AC = TevStageCombiner::AlphaCombiner;

// One row of the table: a word, a function that builds it from fields, and a function that checks
// the fields read from it. The two directions are independent, so an error in one isn't hidden by
// the same error in the other.
struct WordCase
{
  // Also becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  // 64 bits wide for the sake of TVtxDesc; the 32-bit registers are widened with zeros.
  std::uint64_t word;
  std::function<std::uint64_t()> encode;
  // Reports through EXPECT macros and returns nothing, so several wrong fields can show up in one
  // run.
  std::function<void(std::uint64_t)> decode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// WordCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const WordCase& c, std::ostream* os)
{
  *os << c.name;
}

// Narrows a table word to the width of the 32-bit registers. It drops the upper half silently, so
// the TVtxDesc rows must not go through it.
std::uint32_t Low32(std::uint64_t word)
{
  return static_cast<std::uint32_t>(word);
}

// For 0xE20007FF this gives 0xE2.
std::uint32_t Address(std::uint64_t word)
{
  return Low32(word) >> 24;
}

// A copy format as the copy word stores it: the low three bits above the high bit.
std::uint32_t RotatedCopyFormat(EFBCopyFormat format)
{
  const auto value = static_cast<std::uint32_t>(format);
  // RGBA8 is 6, which gives (6 << 1) | 0 = 12. The result fits the 4-bit field only for formats up
  // to 15.
  return ((value & 7) << 1) | (value >> 3);
}

// Leaves out d, because the cases that use this change d and check it themselves. A new case that
// changes another argument can't use this helper as it stands.
void ExpectColorDefaults(const CC& cc)
{
  EXPECT_EQ(cc.a.Value(), TevColorArg::Zero);
  EXPECT_EQ(cc.b.Value(), TevColorArg::Zero);
  EXPECT_EQ(cc.c.Value(), TevColorArg::Zero);
  EXPECT_EQ(cc.bias.Value(), TevBias::Zero);
  EXPECT_EQ(cc.op.Value(), TevOp::Add);
  EXPECT_FALSE(cc.clamp.Value());
  EXPECT_EQ(cc.scale.Value(), TevScale::Scale1);
  EXPECT_EQ(cc.dest.Value(), TevOutput::Prev);
}

// Leaves out a and scale, which AlphaStage1Alpha0Scale4 changes; callers check those two
// themselves.
void ExpectAlphaDefaults(const AC& ac)
{
  EXPECT_EQ(ac.rswap.Value(), 0u);
  EXPECT_EQ(ac.tswap.Value(), 0u);
  EXPECT_EQ(ac.b.Value(), TevAlphaArg::Zero);
  EXPECT_EQ(ac.c.Value(), TevAlphaArg::Zero);
  EXPECT_EQ(ac.d.Value(), TevAlphaArg::Zero);
  EXPECT_EQ(ac.bias.Value(), TevBias::Zero);
  EXPECT_EQ(ac.op.Value(), TevOp::Add);
  EXPECT_FALSE(ac.clamp.Value());
  EXPECT_EQ(ac.dest.Value(), TevOutput::Prev);
}

// Reads the same word as both an RA and a BG register. Their layouts match, so x stands for red or
// blue in bits 0-10, and y for alpha or green in bits 12-22.
void ExpectRegisterWord(std::uint64_t word, std::uint32_t address, int x, int y, TevRegType type)
{
  const TevReg::RA ra{.hex = Low32(word)};
  const TevReg::BG bg{.hex = Low32(word)};
  EXPECT_EQ(Address(word), address);
  EXPECT_EQ(ra.red.Value(), x);
  EXPECT_EQ(ra.alpha.Value(), y);
  EXPECT_EQ(bg.blue.Value(), x);
  EXPECT_EQ(bg.green.Value(), y);
  EXPECT_EQ(ra.type.Value(), type);
  // A negative low component whose sign ran past its 11 bits would set this bit first.
  EXPECT_EQ(Low32(word) & 0x800u, 0u) << "bit 11 is not a field";
}

// The address byte stays in the top bits of the combiner; the fields read from it lie below bit
// 24.
CC Color(std::uint64_t word)
{
  return CC{.hex = Low32(word)};
}

AC Alpha(std::uint64_t word)
{
  return AC{.hex = Low32(word)};
}

// The builders are wrapped in lambdas, so they run inside the test that calls them and not while
// the table is being set up.
const std::vector<WordCase> kWords = {
    // TEV colour register words, red in bits 0-10.
    {"RaRedMinus1", 0xE20007FF,
     [] {
       // The address is in place before the field is written, so the expected word also shows that
       // the write left it alone.
       TevReg::RA ra{.hex = 0xE2000000};
       // In 11 bits of two's complement -1 is 0x7FF. Writing it unmasked would spill into alpha,
       // the type bit and the address.
       ra.red = -1;
       return std::uint64_t{ra.hex};
     },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE2, -1, 0, TevRegType::Color); }},
    {"RaRedMinus1024", 0xE2000400,
     [] {
       TevReg::RA ra{.hex = 0xE2000000};
       // The lowest value an 11-bit signed field can hold: only its sign bit, 0x400, is set.
       ra.red = -1024;
       return std::uint64_t{ra.hex};
     },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE2, -1024, 0, TevRegType::Color); }},
    {"RaRed1023", 0xE20003FF,
     [] {
       TevReg::RA ra{.hex = 0xE2000000};
       // The highest value, 0x3FF. One more would set the sign bit and read back as -1024.
       ra.red = 1023;
       return std::uint64_t{ra.hex};
     },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE2, 1023, 0, TevRegType::Color); }},
    {"RaAlphaMinus1", 0x007FF000,
     [] {
       TevReg::RA ra{.hex = 0};
       // The same value in the upper component: 0x7FF << 12 = 0x7FF000, which stops just below the
       // type bit at 23.
       ra.alpha = -1;
       return std::uint64_t{ra.hex};
     },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0x00, 0, -1, TevRegType::Color); }},
    {"KonstRegister0Ra", 0xE082800A,
     [] {
       // The default supplies address 0xE0 and the constant type in bit 23, 0xE0800000. Red adds
       // 0x00A and alpha adds 40 << 12 = 0x28000.
       TevReg::RA ra = CGXDefault<TevReg>(0, true).ra;
       ra.red = 10;
       ra.alpha = 40;
       return std::uint64_t{ra.hex};
     },
     [](std::uint64_t w) {
       ExpectRegisterWord(w, BPMEM_TEV_COLOR_RA, 10, 40, TevRegType::Constant);
     }},
    {"KonstRegister0Bg", 0xE181401E,
     [] {
       TevReg::BG bg = CGXDefault<TevReg>(0, true).bg;
       // Blue is the low component and green the high one: 30 = 0x1E and 20 << 12 = 0x14000, over
       // the default 0xE1800000.
       bg.blue = 30;
       bg.green = 20;
       return std::uint64_t{bg.hex};
     },
     [](std::uint64_t w) {
       ExpectRegisterWord(w, BPMEM_TEV_COLOR_BG, 30, 20, TevRegType::Constant);
     }},

    // TEV combiners.
    {"ColorStage0DColor0", 0xC000FFF2,
     [] {
       CC cc = CGXDefault<CC>(0);
       // The default has 0xF, the code for Zero, in all four arguments. Only the lowest digit
       // changes, from 0xFFFF to 0xFFF2.
       cc.d = TevColorArg::Color0;
       return std::uint64_t{cc.hex};
     },
     [](std::uint64_t w) {
       // Colour and alpha words alternate, so the addresses of one kind are two apart and half the
       // distance from the first is the stage number.
       EXPECT_EQ((Address(w) - BPMEM_TEV_COLOR_ENV) / 2, 0u);
       EXPECT_EQ(Color(w).d.Value(), TevColorArg::Color0);
       ExpectColorDefaults(Color(w));
     }},
    {"ColorStage0DHalf", 0xC000FFFD,
     [] {
       CC cc = CGXDefault<CC>(0);
       cc.d = TevColorArg::Half;
       return std::uint64_t{cc.hex};
     },
     [](std::uint64_t w) {
       EXPECT_EQ(Color(w).d.Value(), TevColorArg::Half);
       ExpectColorDefaults(Color(w));
     }},
    {"AlphaStage0Compare", 0xC10329F0,
     [] {
       // Starts from the bare address and not from the default, so the fields not written below,
       // such as clamp and dest, are zero.
       AC ac{.hex = BPMEM_TEV_ALPHA_ENV << 24};
       ac.a = TevAlphaArg::Alpha0;
       ac.b = TevAlphaArg::Alpha1;
       ac.c = TevAlphaArg::Alpha2;
       // Zero isn't the all-zero code: for alpha arguments it is 7. The four arguments 1, 2, 3 and
       // 7 at bits 13, 10, 7 and 4 make 0x29F0.
       ac.d = TevAlphaArg::Zero;
       // Compare is 3, which puts 0x30000 in the word. The two fields set next reuse the bits of
       // op and scale, and both values are zero here.
       ac.bias = TevBias::Compare;
       ac.comparison = TevComparison::GT;
       ac.compare_mode = TevCompareMode::R8;
       return std::uint64_t{ac.hex};
     },
     [](std::uint64_t w) {
       const AC ac = Alpha(w);
       EXPECT_EQ((Address(w) - BPMEM_TEV_ALPHA_ENV) / 2, 0u);
       EXPECT_EQ(ac.a.Value(), TevAlphaArg::Alpha0);
       EXPECT_EQ(ac.b.Value(), TevAlphaArg::Alpha1);
       EXPECT_EQ(ac.c.Value(), TevAlphaArg::Alpha2);
       EXPECT_EQ(ac.d.Value(), TevAlphaArg::Zero);
       EXPECT_EQ(ac.bias.Value(), TevBias::Compare);
       EXPECT_EQ(ac.comparison.Value(), TevComparison::GT);
       EXPECT_EQ(ac.compare_mode.Value(), TevCompareMode::R8);
     }},
    {"AlphaStage1Alpha0Scale4", 0xC3203FF0,
     [] {
       AC ac = CGXDefault<AC>(1);
       // Replaces the default 7 at bits 13-15 with 1, turning 0xFFF0 into 0x3FF0. Scale4 then adds
       // 2 << 20 = 0x200000.
       ac.a = TevAlphaArg::Alpha0;
       ac.scale = TevScale::Scale4;
       return std::uint64_t{ac.hex};
     },
     [](std::uint64_t w) {
       EXPECT_EQ((Address(w) - BPMEM_TEV_ALPHA_ENV) / 2, 1u);
       EXPECT_EQ(Alpha(w).a.Value(), TevAlphaArg::Alpha0);
       EXPECT_EQ(Alpha(w).scale.Value(), TevScale::Scale4);
       ExpectAlphaDefaults(Alpha(w));
     }},

    // Default combiner words of the first, second and last stage, and one past the last.
    {"DefaultColorStage0", 0xC000FFFF, [] { return std::uint64_t{CGXDefault<CC>(0).hex}; },
     [](std::uint64_t w) {
       // Checked here because ExpectColorDefaults skips d.
       EXPECT_EQ(Color(w).d.Value(), TevColorArg::Zero);
       ExpectColorDefaults(Color(w));
     }},
    {"DefaultColorStage1", 0xC200FFFF, [] { return std::uint64_t{CGXDefault<CC>(1).hex}; },
     [](std::uint64_t w) { EXPECT_EQ((Address(w) - BPMEM_TEV_COLOR_ENV) / 2, 1u); }},
    {"DefaultColorStage15", 0xDE00FFFF, [] { return std::uint64_t{CGXDefault<CC>(15).hex}; },
     [](std::uint64_t w) {
       // Stage 15 is at 0xC0 + 2 * 15 = 0xDE. One stage more gives 0xE0, the first colour
       // register's address, and the next case records that the builder doesn't clamp the stage.
       EXPECT_EQ((Address(w) - BPMEM_TEV_COLOR_ENV) / 2, 15u);
       ExpectColorDefaults(Color(w));
     }},
    {"DefaultColorStage16IsColourRegister0", 0xE000FFFF,
     [] { return std::uint64_t{CGXDefault<CC>(16).hex}; },
     [](std::uint64_t w) { EXPECT_EQ(Address(w), BPMEM_TEV_COLOR_RA); }},
    {"DefaultAlphaStage0", 0xC100FFF0, [] { return std::uint64_t{CGXDefault<AC>(0).hex}; },
     [](std::uint64_t w) {
       // These two are the fields that ExpectAlphaDefaults skips.
       EXPECT_EQ(Alpha(w).a.Value(), TevAlphaArg::Zero);
       EXPECT_EQ(Alpha(w).scale.Value(), TevScale::Scale1);
       ExpectAlphaDefaults(Alpha(w));
     }},
    {"DefaultAlphaStage1", 0xC300FFF0, [] { return std::uint64_t{CGXDefault<AC>(1).hex}; },
     [](std::uint64_t w) { EXPECT_EQ((Address(w) - BPMEM_TEV_ALPHA_ENV) / 2, 1u); }},
    {"DefaultAlphaStage15", 0xDF00FFF0, [] { return std::uint64_t{CGXDefault<AC>(15).hex}; },
     [](std::uint64_t w) {
       // 0xC1 + 2 * 15 = 0xDF, the last address before the colour registers begin at 0xE0.
       EXPECT_EQ((Address(w) - BPMEM_TEV_ALPHA_ENV) / 2, 15u);
       ExpectAlphaDefaults(Alpha(w));
     }},

    // Default TEV colour register words.
    {"DefaultRegister1Ra", 0xE2000000,
     [] { return std::uint64_t{CGXDefault<TevReg>(1, false).ra.hex}; },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE2, 0, 0, TevRegType::Color); }},
    {"DefaultRegister1Bg", 0xE3000000,
     [] { return std::uint64_t{CGXDefault<TevReg>(1, false).bg.hex}; },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE3, 0, 0, TevRegType::Color); }},
    {"DefaultKonst0Ra", 0xE0800000,
     [] { return std::uint64_t{CGXDefault<TevReg>(0, true).ra.hex}; },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE0, 0, 0, TevRegType::Constant); }},
    {"DefaultKonst0Bg", 0xE1800000,
     [] { return std::uint64_t{CGXDefault<TevReg>(0, true).bg.hex}; },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE1, 0, 0, TevRegType::Constant); }},
    {"DefaultKonst3Ra", 0xE6800000,
     [] { return std::uint64_t{CGXDefault<TevReg>(3, true).ra.hex}; },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE6, 0, 0, TevRegType::Constant); }},
    {"DefaultKonst3Bg", 0xE7800000,
     [] { return std::uint64_t{CGXDefault<TevReg>(3, true).bg.hex}; },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE7, 0, 0, TevRegType::Constant); }},
    {"Konst3RaRed10Alpha40", 0xE682800A,
     [] {
       // Register 3 is at 0xE0 + 2 * 3 = 0xE6. Constants and colour registers are told apart by
       // the type bit, which is why the default word is 0xE6800000 and not 0xE6000000.
       TevReg reg = CGXDefault<TevReg>(3, true);
       reg.ra.red = 10;
       reg.ra.alpha = 40;
       // The default builds a pair of words, and this case compares only the RA half.
       return std::uint64_t{reg.ra.hex};
     },
     [](std::uint64_t w) { ExpectRegisterWord(w, 0xE6, 10, 40, TevRegType::Constant); }},

    // General mode, stage order, konst selection.
    {"DefaultGenModeOneStage", 0x00000010, [] { return std::uint64_t{CGXDefault<GenMode>().hex}; },
     [](std::uint64_t w) {
       const GenMode genmode{.hex = Low32(w)};
       EXPECT_EQ(genmode.numtexgens.Value(), 0u);
       // The one field that isn't zero by default: 1 at bit 4 makes the whole word 0x10.
       EXPECT_EQ(genmode.numcolchans.Value(), 1u);
       EXPECT_FALSE(genmode.flat_shading.Value());
       EXPECT_FALSE(genmode.multisampling.Value());
       // The register holds the number of stages minus one, so zero means one stage.
       EXPECT_EQ(genmode.numtevstages.Value(), 0u);
       EXPECT_EQ(genmode.cullmode.Value(), CullMode::None);
       EXPECT_EQ(genmode.numindstages.Value(), 0u);
       EXPECT_FALSE(genmode.zfreeze.Value());
     }},
    {"GenModeTwoStages", 0x00000410,
     [] {
       GenMode genmode = CGXDefault<GenMode>();
       // Two stages are stored as 1, and 1 << 10 = 0x400 joins the default 0x10.
       genmode.numtevstages = 1;
       return std::uint64_t{genmode.hex};
     },
     [](std::uint64_t w) {
       const GenMode genmode{.hex = Low32(w)};
       EXPECT_EQ(genmode.numcolchans.Value(), 1u);
       EXPECT_EQ(genmode.numtevstages.Value(), 1u);
     }},
    {"DefaultStageOrders", 0x2800003F,
     [] { return std::uint64_t{CGXDefault<TwoTevStageOrders>(0).hex}; },
     [](std::uint64_t w) {
       const TwoTevStageOrders orders{.hex = Low32(w)};
       EXPECT_EQ(Address(w), BPMEM_TREF);
       // Map 7 and coordinate 7 fill bits 0-5, which gives 0x3F. The second stage's half of the
       // word stays zero, so the defaults of the two stages differ.
       EXPECT_EQ(orders.texmap0.Value(), 7u);
       EXPECT_EQ(orders.texcoord0.Value(), 7u);
       EXPECT_FALSE(orders.enable0.Value());
       EXPECT_EQ(orders.colorchan0.Value(), RasColorChan::Color0);
       EXPECT_EQ(orders.texmap1.Value(), 0u);
       EXPECT_EQ(orders.texcoord1.Value(), 0u);
       EXPECT_FALSE(orders.enable1.Value());
       EXPECT_EQ(orders.colorchan1.Value(), RasColorChan::Color0);
     }},
    {"KSelKcsel0", 0xF6000010,
     [] {
       TevKSel ksel{.hex = BPMEM_TEV_KSEL << 24};
       // V7_8 is 1, so the word shows the selector's position directly: bit 4 here, bit 9 for
       // kasel0 in the next case.
       ksel.kcsel0 = KonstSel::V7_8;
       return std::uint64_t{ksel.hex};
     },
     [](std::uint64_t w) {
       EXPECT_EQ(TevKSel{.hex = Low32(w)}.kcsel0.Value(), KonstSel::V7_8);
       // V1 is code 0, so this shows that the selector next to it was left untouched.
       EXPECT_EQ(TevKSel{.hex = Low32(w)}.kasel0.Value(), KonstSel::V1);
     }},
    {"KSelKasel0", 0xF6000200,
     [] {
       TevKSel ksel{.hex = BPMEM_TEV_KSEL << 24};
       ksel.kasel0 = KonstSel::V7_8;
       return std::uint64_t{ksel.hex};
     },
     [](std::uint64_t w) {
       EXPECT_EQ(TevKSel{.hex = Low32(w)}.kcsel0.Value(), KonstSel::V1);
       EXPECT_EQ(TevKSel{.hex = Low32(w)}.kasel0.Value(), KonstSel::V7_8);
     }},

    // Pixel engine.
    {"DefaultZMode", 0x4000000E, [] { return std::uint64_t{CGXDefault<ZMode>().hex}; },
     [](std::uint64_t w) {
       const ZMode zmode{.hex = Low32(w)};
       EXPECT_FALSE(zmode.testenable.Value());
       // Always is 7, and 7 << 1 = 0xE is the whole value below the address, since the test and
       // the update are both off.
       EXPECT_EQ(zmode.func.Value(), CompareMode::Always);
       EXPECT_FALSE(zmode.updateenable.Value());
     }},
    {"BlendModeAlpha", 0x410004BC,
     [] {
       BlendMode blend{.hex = BPMEM_BLENDMODE << 24};
       blend.blendenable = false;
       blend.logicopenable = false;
       blend.dither = true;
       blend.colorupdate = true;
       blend.alphaupdate = true;
       // InvSrcAlpha is 5, giving 5 << 5 = 0xA0, and SrcAlpha is 4, giving 4 << 8 = 0x400. With
       // 0x1C from dither and the two update bits the sum is 0x4BC.
       blend.dstfactor = DstBlendFactor::InvSrcAlpha;
       blend.srcfactor = SrcBlendFactor::SrcAlpha;
       blend.logicmode = LogicOp::Clear;
       return std::uint64_t{blend.hex};
     },
     [](std::uint64_t w) {
       const BlendMode blend{.hex = Low32(w)};
       EXPECT_FALSE(blend.blendenable.Value());
       EXPECT_FALSE(blend.logicopenable.Value());
       EXPECT_TRUE(blend.dither.Value());
       EXPECT_TRUE(blend.colorupdate.Value());
       EXPECT_TRUE(blend.alphaupdate.Value());
       EXPECT_EQ(blend.dstfactor.Value(), DstBlendFactor::InvSrcAlpha);
       EXPECT_EQ(blend.srcfactor.Value(), SrcBlendFactor::SrcAlpha);
       // The builder never writes subtract; it is zero because the starting word holds only the
       // address.
       EXPECT_FALSE(blend.subtract.Value());
       EXPECT_EQ(blend.logicmode.Value(), LogicOp::Clear);
     }},
    {"PEControlRGBA6", 0x43000001,
     [] {
       PEControl pe{.hex = BPMEM_ZCOMPARE << 24};
       pe.pixel_format = PixelFormat::RGBA6_Z24;
       return std::uint64_t{pe.hex};
     },
     [](std::uint64_t w) {
       EXPECT_EQ(PEControl{.hex = Low32(w)}.pixel_format.Value(), PixelFormat::RGBA6_Z24);
     }},
    {"PEControlRGB8", 0x43000000,
     [] {
       PEControl pe{.hex = BPMEM_ZCOMPARE << 24};
       // RGB8_Z24 is code 0, so the finished word is the bare address.
       pe.pixel_format = PixelFormat::RGB8_Z24;
       return std::uint64_t{pe.hex};
     },
     [](std::uint64_t w) {
       EXPECT_EQ(PEControl{.hex = Low32(w)}.pixel_format.Value(), PixelFormat::RGB8_Z24);
     }},

    // EFB copy.
    {"CopyRectangle100x100", 0x4A018C63,
     [] {
       X10Y10 wh{.hex = BPMEM_EFB_WH << 24};
       // The size is stored minus one: 99 = 0x63 in the low ten bits and 99 << 10 = 0x18C00 above
       // them.
       wh.x = 100 - 1;
       wh.y = 100 - 1;
       return std::uint64_t{wh.hex};
     },
     [](std::uint64_t w) {
       EXPECT_EQ(Address(w), BPMEM_EFB_WH);
       EXPECT_EQ(X10Y10{.hex = Low32(w)}.x.Value(), 99u);
       EXPECT_EQ(X10Y10{.hex = Low32(w)}.y.Value(), 99u);
     }},
    {"TextureCopyRGBA8", 0x52000063,
     [] {
       UPE_Copy copy{.Hex = BPMEM_TRIGGER_EFB_COPY << 24};
       copy.clamp_top = true;
       copy.clamp_bottom = true;
       // The rotated value 12 at bit 3 gives 0x60, and the two clamp bits bring it to 0x63.
       copy.target_pixel_format = RotatedCopyFormat(EFBCopyFormat::RGBA8);
       copy.gamma = GammaCorrection::Gamma1_0;
       copy.half_scale = false;
       copy.clear = false;
       copy.frame_to_field = FrameToField::Progressive;
       copy.copy_to_xfb = false;
       copy.intensity_fmt = false;
       return std::uint64_t{copy.Hex};
     },
     [](std::uint64_t w) {
       const UPE_Copy copy{.Hex = Low32(w)};
       EXPECT_TRUE(copy.clamp_top.Value());
       EXPECT_TRUE(copy.clamp_bottom.Value());
       // The field gives back the rotated form, 12, and not RGBA8's own value of 6.
       EXPECT_EQ(copy.target_pixel_format.Value(), 12u);
       EXPECT_EQ(copy.gamma.Value(), GammaCorrection::Gamma1_0);
       EXPECT_FALSE(copy.half_scale.Value());
       EXPECT_FALSE(copy.clear.Value());
       EXPECT_EQ(copy.frame_to_field.Value(), FrameToField::Progressive);
       EXPECT_FALSE(copy.copy_to_xfb.Value());
       EXPECT_FALSE(copy.intensity_fmt.Value());
     }},

    // Texture unit addresses.
    {"TexUnit0SetMode1", BPMEM_TX_SETMODE1,
     [] {
       // Bit 7 lies outside the six bits of FullAddress, so it survives the field writes and
       // doesn't appear when FullAddress is read.
       TexUnitAddress address{.hex = 0x80};
       address.UnitIdLow = 0;
       address.UnitIdHigh = 0;
       address.Reg = TexUnitAddress::Register::SETMODE1;
       return std::uint64_t{address.hex};
     },
     [](std::uint64_t w) {
       const TexUnitAddress address{.hex = Low32(w)};
       // Puts the split unit number together again; the high bit counts for 4.
       EXPECT_EQ(address.UnitIdLow + 4 * address.UnitIdHigh, 0u);
       EXPECT_EQ(address.Reg.Value(), TexUnitAddress::Register::SETMODE1);
       EXPECT_EQ(address.FullAddress.Value(), 0x04u);
     }},
    {"TexUnit4SetMode0", BPMEM_TX_SETMODE0_4,
     [] {
       TexUnitAddress address{.hex = 0x80};
       address.UnitIdLow = 0;
       // Unit 4 is low part 0 and high part 1. The high part is bit 5, so FullAddress is 0x20 and
       // the whole address is 0xA0.
       address.UnitIdHigh = 1;
       address.Reg = TexUnitAddress::Register::SETMODE0;
       return std::uint64_t{address.hex};
     },
     [](std::uint64_t w) {
       const TexUnitAddress address{.hex = Low32(w)};
       EXPECT_EQ(address.UnitIdLow + 4 * address.UnitIdHigh, 4u);
       EXPECT_EQ(address.Reg.Value(), TexUnitAddress::Register::SETMODE0);
       EXPECT_EQ(address.FullAddress.Value(), 0x20u);
     }},

    // CP and XF words.
    {"VertexPositionAndColour", 0x2200,
     [] {
       TVtxDesc desc{.Hex = 0};
       // Direct is 1, so Position gives 1 << 9 = 0x200 and Color0 gives 1 << 13 = 0x2000.
       desc.Position = VTXATTR_DIRECT;
       desc.Color0 = VTXATTR_DIRECT;
       return desc.Hex;
     },
     [](std::uint64_t w) {
       const TVtxDesc desc{.Hex = w};
       EXPECT_EQ(desc.Hex0.Value(), 0x2200u);
       EXPECT_EQ(desc.Hex1.Value(), 0u);
       EXPECT_EQ(desc.Position.Value(), VTXATTR_DIRECT);
       EXPECT_EQ(desc.Color0.Value(), VTXATTR_DIRECT);
     }},
    {"VertexPositionOnly", 0x200,
     [] {
       TVtxDesc desc{.Hex = 0};
       desc.Position = VTXATTR_DIRECT;
       return desc.Hex;
     },
     [](std::uint64_t w) {
       const TVtxDesc desc{.Hex = w};
       EXPECT_EQ(desc.Hex0.Value(), 0x200u);
       // An attribute that was never set reads as NONE, which is code 0.
       EXPECT_EQ(desc.Color0.Value(), VTXATTR_NONE);
     }},
    {"VertexTex7Index16", 0x180000000,
     [] {
       TVtxDesc desc{.Hex = 0};
       // Index16 is 3, and 3 << 31 = 0x180000000 needs 33 bits. It would be cut if the word passed
       // through a 32-bit type on the way.
       desc.Tex7Coord = VTXATTR_INDEX16;
       return desc.Hex;
     },
     [](std::uint64_t w) {
       const TVtxDesc desc{.Hex = w};
       EXPECT_EQ(desc.Hex0.Value(), 0x80000000u);
       EXPECT_EQ(desc.Hex1.Value(), 1u);
       EXPECT_EQ(desc.Tex7Coord.Value(), VTXATTR_INDEX16);
     }},
    {"VatPositionAndColour", 0x40016009,
     [] {
       UVAT_group0 g0{.Hex = 0};
       g0.PosElements = VA_TYPE_POS_XYZ;
       // F32 is 4 at bit 1, which with the element bit makes 9. The colour adds 0x2000 for RGBA
       // and 5 << 14 = 0x14000 for RGBA8.
       g0.PosFormat = VA_FMT_F32;
       g0.Color0Elements = VA_TYPE_CLR_RGBA;
       g0.Color0Comp = VA_FMT_RGBA8;
       g0.ByteDequant = 1;
       return std::uint64_t{g0.Hex};
     },
     [](std::uint64_t w) {
       const UVAT_group0 g0{.Hex = Low32(w)};
       EXPECT_EQ(g0.PosElements.Value(), VA_TYPE_POS_XYZ);
       EXPECT_EQ(g0.PosFormat.Value(), VA_FMT_F32);
       EXPECT_EQ(g0.Color0Elements.Value(), VA_TYPE_CLR_RGBA);
       EXPECT_EQ(g0.Color0Comp.Value(), VA_FMT_RGBA8);
       EXPECT_EQ(g0.ByteDequant.Value(), 1u);
     }},
    {"VatPositionOnly", 0x40000009,
     [] {
       UVAT_group0 g0{.Hex = 0};
       g0.PosElements = VA_TYPE_POS_XYZ;
       g0.PosFormat = VA_FMT_F32;
       g0.ByteDequant = 1;
       return std::uint64_t{g0.Hex};
     },
     [](std::uint64_t w) {
       const UVAT_group0 g0{.Hex = Low32(w)};
       // Colour fields left at zero still read as named formats, because RGB and RGB565 are both
       // code 0.
       EXPECT_EQ(g0.Color0Elements.Value(), VA_TYPE_CLR_RGB);
       EXPECT_EQ(g0.Color0Comp.Value(), VA_FMT_RGB565);
     }},
    {"LitChannelVertexMaterial", 1,
     [] {
       LitChannel channel{.hex = 0};
       channel.matsource = 1;
       return std::uint64_t{channel.hex};
     },
     [](std::uint64_t w) {
       const LitChannel channel{.hex = Low32(w)};
       EXPECT_EQ(channel.matsource.Value(), 1u);
       EXPECT_EQ(channel.enablelighting.Value(), 0u);
     }},
};

// The fixture has no state of its own. Each row of the table runs once through each of the two
// tests below.
class RegisterWords : public testing::TestWithParam<WordCase>
{
};

TEST_P(RegisterWords, EncodeFromFields)
{
  // The message calls encode a second time when the comparison fails, so an encoder must give the
  // same word on every call. It prints the built word in hexadecimal.
  EXPECT_EQ(GetParam().encode(), GetParam().word) << std::hex << GetParam().encode();
}

TEST_P(RegisterWords, DecodeToFields)
{
  // Starts from the word in the table and not from the result of encode, so a broken encoder can't
  // make this test fail or pass.
  GetParam().decode(GetParam().word);
}

// Takes the test names from the rows, so a single word can be picked with a filter such as
// Known/RegisterWords.DecodeToFields/DefaultZMode.
INSTANTIATE_TEST_SUITE_P(Known, RegisterWords, testing::ValuesIn(kWords),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace

// The SDK's GX calls: the state GX_Init leaves, the encodings of the set-up calls, and the
// held state that GX_Begin and GX_Flush send first.
#include <gccore.h>
#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <string>

#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"
#include "host/pe_window.h"
#include "platform_support.h"

namespace {

using platform_test::Bytes;

// Checks the GX calls from two sides: the register state the GPU holds after decoding them, and
// the exact bytes they put into the pipe. The state tests compare tables of RegisterValue entries
// with a GpuState through ExpectRegisters. The stream tests run a write function under Capture and
// compare the result with bytes built by hand. Some calls only hold their state until GX_Begin or
// GX_Flush, so a test that compares a whole stream must flush beforehand. Two last tests cover
// texture sizes and the identity matrix without using the GPU's state.
enum class Space { Bp, Cp, Xf };

// One expected register. For Xf the address covers two areas: values below 0x1000 index matrix
// memory, values from 0x1000 on index the registers. The value is compared as a whole word, so
// unused bits count too.
struct RegisterValue {
  Space space;
  uint32_t address;
  uint32_t value;
};

// Addresses are not range-checked, so a table entry must lie inside the array that its space
// selects. XF 0x101A, for example, reads xf_regs[0x1A], while XF 0x000B reads xf_mem[0x0B].
uint32_t Read(const hostgpu::GpuState& s, const RegisterValue& r) {
  switch (r.space) {
    case Space::Bp: return s.bp[r.address];
    case Space::Cp: return s.cp[r.address];
    case Space::Xf: return r.address >= 0x1000 ? s.xf_regs[r.address - 0x1000] : s.xf_mem[r.address];
  }
  // Reached only by a value outside the enumeration, since each enumerator returns from the
  // switch.
  return 0;
}

std::string Name(const RegisterValue& r) {
  const char* space = r.space == Space::Bp ? "BP" : r.space == Space::Cp ? "CP" : "XF";
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%s 0x%04X", space, r.address);
  return buf;
}

// XF registers hold floats as raw words, so expectations compare bit patterns: F(1.0f) is
// 0x3F800000. The comparison is exact, and -0.0f would differ from 0.
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

// Uses EXPECT, not ASSERT, so one run lists every wrong register of the table rather than stopping
// at the first.
void ExpectRegisters(const hostgpu::GpuState& state, std::initializer_list<RegisterValue> table) {
  for (const RegisterValue& r : table)
    EXPECT_EQ(Read(state, r), r.value) << Name(r) << std::hex << " = 0x" << Read(state, r);
}

TEST(GxInit, LeavesTheDocumentedDefaultState) {
  // Scissor and viewport entries share an offset of 342 (0x156). The right edge is 639 + 342 = 981
  // = 0x3D5 and the bottom 527 + 342 = 869 = 0x365, giving 0x3D5365. The viewport centre is 320 +
  // 342 = 662 and 264 + 342 = 606. Register 0x59 stores half the offset twice: 171 << 10 | 171 =
  // 0x02ACAB.
  ExpectRegisters(platform_test::StateAfterInit(), {
      {Space::Bp, 0x00, 0x004001},  // 1 texgen, 0 channels, 1 TEV stage, cull back
      {Space::Bp, 0x20, 0x156156},  // scissor (0, 0)..(639, 527) + 342
      {Space::Bp, 0x21, 0x3D5365},
      {Space::Bp, 0x59, 0x02ACAB},  // scissor offset 171, 171
      {Space::Bp, 0x40, 0x000017},  // depth test, LEqual, update
      {Space::Bp, 0x41, 0x0004BC},  // no blending, dither, colour and alpha update
      {Space::Bp, 0x42, 0x000000},
      {Space::Bp, 0x43, 0x000000},  // RGB8_Z24
      {Space::Bp, 0xF3, 0x3F0000},  // alpha test always passes
      {Space::Bp, 0x4F, 0x00FF00},  // copy clear: black, alpha 0xFF, far depth
      {Space::Bp, 0x50, 0x000000},
      {Space::Bp, 0x51, 0xFFFFFF},
      {Space::Bp, 0xC0, 0x08FFF8},  // stage 0: texture colour and alpha
      {Space::Bp, 0xC1, 0x08FFC0},
      {Space::Bp, 0xC2, 0x08FFF0},  // later stages pass the previous stage on
      {Space::Bp, 0xDF, 0x08FF80},
      {Space::Bp, 0x28, 0x049040},  // orders: texcoord/texmap s, colour 0
      {Space::Bp, 0x2B, 0x07F076},
      {Space::Bp, 0x2C, 0x3BF3BF},  // stages 8-15: no texture, colour zero
      {Space::Bp, 0xF6, 0x018064},  // swap tables identity, konst 1/4 and 1
      {Space::Bp, 0xF7, 0x01806E},
      {Space::Bp, 0xFC, 0x018064},
      {Space::Bp, 0xFD, 0x01806E},
      {Space::Cp, 0x30, 0},
      {Space::Cp, 0x50, 0},
      {Space::Cp, 0x60, 0},
      {Space::Cp, 0x70, 0x40000000},
      {Space::Cp, 0x87, 0x80000000},
      {Space::Xf, 0x0000, F(1.0f)},  // position matrix 0: identity
      {Space::Xf, 0x0001, 0},
      {Space::Xf, 0x0005, F(1.0f)},
      {Space::Xf, 0x000A, F(1.0f)},
      {Space::Xf, 0x000B, 0},
      {Space::Xf, 0x1005, 0},
      {Space::Xf, 0x1008, 0},
      {Space::Xf, 0x1009, 0},
      {Space::Xf, 0x100A, 0x00000000},  // ambient black
      {Space::Xf, 0x100C, 0xFFFFFFFF},  // material white
      {Space::Xf, 0x100D, 0xFFFFFFFF},
      {Space::Xf, 0x100E, 1},
      {Space::Xf, 0x1011, 1},
      {Space::Xf, 0x1018, 0},
      {Space::Xf, 0x101A, F(320.0f)},  // viewport 640 x 528 at (0, 0), depth 0..1
      {Space::Xf, 0x101B, F(-264.0f)},
      {Space::Xf, 0x101C, F(16777215.0f)},
      {Space::Xf, 0x101D, F(662.0f)},
      {Space::Xf, 0x101E, F(606.0f)},
      {Space::Xf, 0x101F, F(16777215.0f)},
      {Space::Xf, 0x1020, F(1.0f)},
      {Space::Xf, 0x1026, 1},  // orthographic
      {Space::Xf, 0x103F, 1},
  });
}

TEST(GxInit, CgxInitLeavesBothPeInterruptsEnabledAndAcknowledged) {
  platform_test::StartGpu();
  // The two low bits are the interrupt enables and the next two the statuses, so 3 means both
  // enabled and neither pending.
  EXPECT_EQ(hostsdk::PeRegisterRead(5), 0x0003);
}

// GXTest::Init's set-up through the SDK, up to and including the start-up quad.
void ToolkitSetUp() {
  GX_SetCopyClear(GXColor{0x00, 0x27, 0x00, 0xFF}, 0x00FFFFFF);
  GX_SetViewport(0.0f, 0.0f, 640.0f, 528.0f, 0.0f, 1.0f);
  GX_SetScissor(0, 0, 640, 528);
  GX_SetTexCopySrc(0, 0, 100, 100);
  GX_SetTexCopyDst(100, 100, GX_TF_RGBA8, GX_FALSE);
  // Clearing first leaves position and colour 0 as the only attributes. Three F32 and one RGBA8
  // make 12 + 4 = 16 bytes per vertex, which StartUpQuadVertices must match.
  GX_ClearVtxDesc();
  GX_SetVtxDesc(GX_VA_POS, GX_DIRECT);
  GX_SetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GX_SetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GX_SetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  Mtx position;
  ps_guMtxIdentity(position);
  GX_LoadPosMtxImm(position, GX_PNMTX0);
  float projection[4][4] = {};
  projection[0][0] = projection[1][1] = 1.0f;
  projection[2][2] = -1.0f;
  CGX_LoadProjectionMatrixOrthographic(projection);
  GX_SetNumChans(1);
  GX_SetNumTexGens(0);
  GX_SetTevOrder(GX_TEVSTAGE0, GX_TEXCOORDNULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GX_SetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  // Opens a draw of four vertices and leaves it open. The caller has to send exactly those
  // vertices next, because the GPU would take any other bytes as vertex data.
  GX_Begin(GX_QUADS, GX_VTXFMT0, 4);
}

// Writes 4 x 16 = 64 bytes straight into the pipe, valid only right after ToolkitSetUp has sent
// the draw head.
void StartUpQuadVertices() {
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& c : corners) {
    wgPipe->F32 = c[0];
    wgPipe->F32 = c[1];
    wgPipe->F32 = 1.0f;
    wgPipe->U32 = 0xFFFFFFFF;
  }
}

TEST(GxCalls, ToolkitSetUpReachesTheGpuBeforeTheStartUpQuad) {
  const Bytes stream = platform_test::Capture([] {
    ToolkitSetUp();
    StartUpQuadVertices();
    GX_Flush();
  });
  // The draw head is followed by exactly the 64 vertex bytes and the flush.
  Bytes tail{0x80, 0x00, 0x04};
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& c : corners) {
    platform_test::AppendF32(tail, c[0]);
    platform_test::AppendF32(tail, c[1]);
    platform_test::AppendF32(tail, 1.0f);
    platform_test::AppendU32(tail, 0xFFFFFFFF);
  }
  // Only NOPs are expected from the flush: GX_Begin has already sent the held state, and a
  // register load here would mean that something was left behind.
  tail.insert(tail.end(), 32, 0x00);
  // Must stop the test on failure, since the next line steps back 3 + 64 + 32 = 99 bytes from the
  // end and a shorter stream would put that iterator before its beginning.
  ASSERT_GE(stream.size(), tail.size());
  EXPECT_EQ(Bytes(stream.end() - static_cast<long>(tail.size()), stream.end()), tail);

  // Everything the calls set up was decoded before the draw.
  ExpectRegisters(hostsdk::test::GpuRegisters(), {
      {Space::Bp, 0x00, 0x004010},  // no texgens, 1 channel, 1 stage, cull back
      {Space::Bp, 0x4F, 0x00FF00},
      {Space::Bp, 0x50, 0x002700},
      {Space::Bp, 0x51, 0xFFFFFF},
      {Space::Bp, 0x20, 0x156156},
      {Space::Bp, 0x21, 0x3D5365},
      {Space::Bp, 0x28, 0x04903F},  // stage 0: no texture, colour channel 0
      {Space::Bp, 0xC0, 0x08FFFA},  // stage 0 passes the rasterized colour
      {Space::Bp, 0xC1, 0x08FFD0},
      {Space::Cp, 0x50, 0x002200},
      {Space::Cp, 0x60, 0},
      {Space::Cp, 0x70, 0x40016009},
      {Space::Xf, 0x1008, 1},  // one colour
      {Space::Xf, 0x1009, 1},
      {Space::Xf, 0x103F, 0},
      {Space::Xf, 0x0000, F(1.0f)},
      {Space::Xf, 0x0003, 0},
      {Space::Xf, 0x101A, F(320.0f)},
      {Space::Xf, 0x101E, F(606.0f)},
      {Space::Xf, 0x1020, F(1.0f)},
      {Space::Xf, 0x1021, 0},
      {Space::Xf, 0x1022, F(1.0f)},
      {Space::Xf, 0x1024, F(-1.0f)},
      {Space::Xf, 0x1026, 1},
  });
}

// Both members are functions, so the calls run inside the test, under Capture, and not while the
// table is being built.
struct GxStreamCase {
  std::string name;
  std::function<void()> write;
  std::function<Bytes()> expected;
};

// Found by GoogleTest through the argument's type; it prints the case name in place of the
// object's raw bytes.
void PrintTo(const GxStreamCase& c, std::ostream* os) { *os << c.name; }

// The length field holds the count minus one, hence zero for a single word. XfLoadOfOne(0x1009, 2)
// gives nine bytes: 0x10, then 0x0000, 0x1009 and 0x00000002.
Bytes XfLoadOfOne(uint16_t address, uint32_t value) {
  Bytes b{0x10, 0x00, 0x00, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  platform_test::AppendU32(b, value);
  return b;
}

const GxStreamCase kGxStreams[] = {
    {"ScissorIsInclusiveWithOffset", [] { GX_SetScissor(10, 20, 100, 50); },
     [] {
       // Left and top are 10 + 342 = 352 = 0x160 and 20 + 342 = 0x16A. The far edges are
       // inclusive: 10 + 100 - 1 + 342 = 451 = 0x1C3 and 20 + 50 - 1 + 342 = 411 = 0x19B.
       Bytes b;
       platform_test::AppendBpLoad(b, 0x2016016A);  // top 362, left 352
       platform_test::AppendBpLoad(b, 0x211C319B);  // bottom 411, right 451
       return b;
     }},
    {"PositionMatrixSlotOneAtAddressTwelve",
     [] {
       // Every element differs, so a transposed or shifted matrix cannot pass.
       Mtx m;
       for (int r = 0; r < 3; ++r)
         for (int c = 0; c < 4; ++c) m[r][c] = static_cast<float>(10 * r + c);
       GX_LoadPosMtxImm(m, GX_PNMTX1);
     },
     [] {
       // Length 0x0B stands for 12 words. Slot one starts at word 12 because slot zero takes up
       // the 12 words before it.
       Bytes b{0x10, 0x00, 0x0B, 0x00, 0x0C};
       for (int r = 0; r < 3; ++r)
         for (int c = 0; c < 4; ++c) platform_test::AppendF32(b, static_cast<float>(10 * r + c));
       return b;
     }},
    {"PerspectiveProjectionTakesColumnTwo",
     [] {
       Mtx44 m;
       for (int r = 0; r < 4; ++r)
         for (int c = 0; c < 4; ++c) m[r][c] = static_cast<float>(1 + 4 * r + c);
       GX_LoadProjectionMtx(m, GX_PERSPECTIVE);
     },
     [] {
       // Seven words from 0x1020. The matrix counts 1 to 16 by rows, so the six floats are [0][0],
       // [0][2], [1][1], [1][2], [2][2] and [2][3]. The closing 0 selects perspective, where
       // orthographic has 1.
       Bytes b{0x10, 0x00, 0x06, 0x10, 0x20};
       for (float f : {1.0f, 3.0f, 6.0f, 7.0f, 11.0f, 12.0f}) platform_test::AppendF32(b, f);
       platform_test::AppendU32(b, 0);
       return b;
     }},
    {"FlushSendsHeldCountsAndGenModeThenNops",
     [] {
       GX_SetNumChans(2);
       GX_SetNumTexGens(3);
       GX_Flush();
     },
     [] {
       // The order matters to the byte comparison: colour count, texgen count, then gen mode,
       // which repeats both as 3 | 2 << 4 = 0x23.
       Bytes b = platform_test::Concat({XfLoadOfOne(0x1009, 2), XfLoadOfOne(0x103F, 3)});
       // Gen mode from the defaults with 3 texgens and 2 colour channels.
       platform_test::AppendBpLoad(b, 0x00004023);
       b.insert(b.end(), 32, 0x00);
       return b;
     }},
    {"FlushWithNothingHeldIsOnlyNops", [] { GX_Flush(); }, [] { return Bytes(32, 0x00); }},
    {"SetCopyClearWritesThreeRegisters",
     [] { GX_SetCopyClear(GXColor{0x12, 0x34, 0x56, 0x78}, 0x01ABCDEF); },
     [] {
       // Alpha and red share the first register, green and blue the second. The depth keeps its
       // low 24 bits, so 0x01ABCDEF arrives as 0xABCDEF.
       Bytes b;
       platform_test::AppendBpLoad(b, 0x4F007812);
       platform_test::AppendBpLoad(b, 0x50003456);
       platform_test::AppendBpLoad(b, 0x51ABCDEF);
       return b;
     }},
    {"TexCopySettingsAreOnlyRecorded",
     [] {
       GX_SetTexCopySrc(0, 0, 100, 100);
       GX_SetTexCopyDst(100, 100, GX_TF_RGBA8, GX_FALSE);
     },
     [] { return Bytes{}; }},
};

class GxStream : public testing::TestWithParam<GxStreamCase> {};

TEST_P(GxStream, ArrivesByteForByte) {
  const GxStreamCase& c = GetParam();
  // Has to stay outside Capture: counts held by an earlier test would otherwise appear in this
  // case's stream, and the flush's own 32 NOPs with them.
  GX_Flush();  // nothing held from earlier tests
  // The order in which the two arguments are evaluated is unspecified, so an expected function may
  // only build bytes and must not issue GX calls.
  EXPECT_EQ(platform_test::Capture(c.write), c.expected());
}

INSTANTIATE_TEST_SUITE_P(Calls, GxStream, testing::ValuesIn(kGxStreams),
                         [](const testing::TestParamInfo<GxStreamCase>& info) {
                           // GoogleTest needs these names unique and made of letters, digits and
                           // underscores.
                           return info.param.name;
                         });

struct TexSizeCase {
  u16 width, height;
  u32 format;
  u8 mipmap, max_lod;
  u32 bytes;
};

TEST(GxCalls, TexBufferSizeCountsWholeTiles) {
  // RGBA8 uses 4 x 4 tiles of 64 bytes, and partial tiles count whole: 200 x 50 is 50 x 13 x 64 =
  // 41600. With mipmaps each level is rounded up by itself, so 8 x 8 with four levels is 256 + 64
  // + 64 + 64 = 448.
  const TexSizeCase cases[] = {
      {100, 100, GX_TF_RGBA8, GX_FALSE, 1, 40000},
      {200, 50, GX_TF_RGBA8, GX_FALSE, 1, 41600},
      {640, 528, GX_TF_RGBA8, GX_FALSE, 1, 1351680},
      {1, 1, GX_TF_RGBA8, GX_FALSE, 1, 64},
      {10, 10, GX_TF_I8, GX_FALSE, 1, 192},      // 8 x 4 tiles of 32 bytes
      {8, 8, GX_TF_RGBA8, GX_TRUE, 4, 448},      // 8x8, 4x4, 2x2, 1x1
  };
  for (const TexSizeCase& c : cases)
    EXPECT_EQ(GX_GetTexBufferSize(c.width, c.height, c.format, c.mipmap, c.max_lod), c.bytes)
        << c.width << "x" << c.height << " format " << c.format;
}

TEST(GxCalls, MtxIdentity) {
  Mtx m;
  // Filling with 7 first shows that the call writes the zeros as well as the diagonal.
  for (auto& row : m)
    for (float& v : row) v = 7.0f;
  ps_guMtxIdentity(m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
}

}  // namespace

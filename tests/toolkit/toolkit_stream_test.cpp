// What the toolkit writes into the command FIFO, byte for byte, taken from the GPU's side
// of the FIFO.
#include <algorithm>
#include <ostream>

#include <gtest/gtest.h>

#include <host_test/gpu_test_hooks.h>

#include "fifo_stream.h"
#include "gxtest/cgx.h"
#include "gxtest/cgx_defaults.h"
#include "gxtest/util.h"

namespace {

using namespace toolkit_test;
namespace hooks = hostsdk::test;

// Everything sent so far, once the GPU has taken it.
Bytes Received()
{
  // Idling first matters: bytes still queued for the GPU would otherwise be missing from the tap.
  // Bytes in the gather buffer are not covered by this, so tests that need the last words call
  // CGX_ForcePipelineFlush before it.
  hooks::WaitForGpuIdle();
  return hooks::TakeFifoTap();
}

// `actual` is `expected` followed by nothing but NOPs (what a flush pushed out).
::testing::AssertionResult IsStreamThenNops(const Bytes& actual, const Bytes& expected)
{
  // The size is compared first because std::equal reads as many bytes from actual as expected
  // holds.
  if (actual.size() < expected.size() || !std::equal(expected.begin(), expected.end(), actual.begin())) {
    // When actual is merely too short, the loop stops at its end and that position is reported as
    // the difference.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
      ++at;
    return ::testing::AssertionFailure() << "streams differ at byte " << at << " of "
                                         << expected.size() << " (received " << actual.size() << ")";
  }
  // A flush may add zero bytes, which are NOPs, so their number is left open. A nonzero byte here
  // means that the toolkit sent an extra command.
  for (size_t i = expected.size(); i < actual.size(); ++i)
    if (actual[i] != 0)
      return ::testing::AssertionFailure() << "unexpected byte " << int(actual[i]) << " at " << i;
  return ::testing::AssertionSuccess();
}

// Starts the tap after the traffic of Init has been pushed out and consumed, so that a test sees
// its own commands, apart from leading NOPs.
class Toolkit : public ::testing::Test {
protected:
  void SetUp() override
  {
    GXTest::Init();
    // Init leaves its last load in the gather buffer. Without this flush that load would turn up
    // at the head of the tapped stream.
    CGX_ForcePipelineFlush();
    hooks::WaitForGpuIdle();
    hooks::StartFifoTap();
  }
};

TEST(ToolkitInit, AllocatesTheTestBuffer)
{
  // This needs a process in which the buffer has not been set up yet. An earlier test that left it
  // allocated would fail this check.
  EXPECT_EQ(GXTest::test_buffer, nullptr);
  GXTest::Init();
  ASSERT_NE(GXTest::test_buffer, nullptr);
  // The copy's address word holds the address shifted right by 5, so lower bits that are set would
  // be lost.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GXTest::test_buffer) % 32, 0u);
}

TEST(ToolkitInit, StartupQuadThenPixelFormatLoadThatWaitsForLaterTraffic)
{
  // The tap has to run before Init here, unlike in the Toolkit fixture, because the start-up
  // traffic itself is under test.
  hooks::StartFifoTap();
  GXTest::Init();
  const Bytes init = Received();

  // The draw command is opcode 0x80 with format 0 and a big-endian vertex count of 4. Four
  // vertices of 16 bytes follow, three floats and a colour, which makes 67 bytes in all.
  Bytes quad = {0x80, 0x00, 0x04};
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& corner : corners) {
    AppendF32(quad, corner[0]);
    AppendF32(quad, corner[1]);
    AppendF32(quad, 1.0f);
    AppendU32(quad, 0xFFFFFFFF);
  }
  // The quad is searched for because the loads ahead of it are not compared byte for byte.
  const auto found = std::search(init.begin(), init.end(), quad.begin(), quad.end());
  ASSERT_NE(found, init.end()) << "start-up quad not in the stream";
  // After the quad only the flush's NOPs have reached the GPU: the pixel-format load waits
  // in the gather buffer.
  for (auto it = found + static_cast<long>(quad.size()); it != init.end(); ++it)
    ASSERT_EQ(*it, 0) << "unexpected byte after the start-up quad";

  // Splitting the bytes before the match proves that the quad starts on a packet boundary and not
  // inside another packet. NOPs are dropped by the split, so a non-empty list means real loads
  // came first.
  std::vector<Packet> before_quad;
  ASSERT_TRUE(SplitPackets(Bytes(init.begin(), found), &before_quad));
  ASSERT_FALSE(before_quad.empty());

  // The flush releases the waiting load. Its bytes are compared apart from the quad, because
  // Received hands over what arrived since the previous call.
  CGX_ForcePipelineFlush();
  Bytes expected;
  AppendBpLoad(expected, 0x43000001);
  EXPECT_TRUE(IsStreamThenNops(WithoutLeadingNops(Received()), expected));
}

struct QuadCase {
  const char* name;
  bool with_color;
  // Red is in the top byte and alpha in the lowest. The value is not used when with_color is
  // false.
  uint32_t color;
  float z;
};

void PrintTo(const QuadCase& q, std::ostream* out)
{
  *out << q.name;
}

class QuadDraw : public Toolkit, public ::testing::WithParamInterface<QuadCase> {};

// Builds the complete stream of one draw: vertex format, projection, then vertices. Its order is
// part of the expectation, since the comparison is byte for byte.
Bytes ExpectedQuad(const QuadCase& q)
{
  Bytes bytes;
  // The descriptor decides the vertex size: with colour a vertex takes 16 bytes, without it 12,
  // and the draws below must agree with it.
  AppendCpLoad(bytes, 0x50, q.with_color ? 0x2200 : 0x200);
  AppendCpLoad(bytes, 0x60, 0);
  AppendCpLoad(bytes, 0x70, q.with_color ? 0x40016009 : 0x40000009);
  AppendCpLoad(bytes, 0x80, 0);
  AppendCpLoad(bytes, 0x90, 0);
  bytes.push_back(0x10);
  // The upper half of the XF header is the word count less one, so 6 announces seven words: the
  // six floats and the integer 1 after them.
  AppendU32(bytes, 0x00061020);
  for (float p : {1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f})
    AppendF32(bytes, p);
  AppendU32(bytes, 1);
  bytes.insert(bytes.end(), {0x80, 0x00, 0x04});
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& corner : corners) {
    AppendF32(bytes, corner[0]);
    AppendF32(bytes, corner[1]);
    AppendF32(bytes, q.z);
    if (q.with_color)
      AppendU32(bytes, q.color);
  }
  return bytes;
}

// Leaves a setting untouched where the case has its default, so that the colourless case and the
// depth of 1.0 test the Quad's own defaults.
GXTest::Quad MakeQuad(const QuadCase& q)
{
  GXTest::Quad quad;
  if (q.with_color) {
    quad.ColorRGBA(1, 2, 3, 4);  // replaced by the next call
    // Splits the word from the top byte down: 0x11223344 becomes 0x11, 0x22, 0x33, 0x44.
    quad.ColorRGBA(q.color >> 24, (q.color >> 16) & 0xFF, (q.color >> 8) & 0xFF, q.color & 0xFF);
  }
  if (q.z != 1.0f)
    quad.AtDepth(q.z);
  return quad;
}

TEST_P(QuadDraw, WritesFormatProjectionAndVertices)
{
  MakeQuad(GetParam()).Draw();
  CGX_ForcePipelineFlush();
  EXPECT_TRUE(IsStreamThenNops(WithoutLeadingNops(Received()), ExpectedQuad(GetParam())));
}

// A second draw has to repeat the format and projection loads too, so a Quad that skipped them as
// already sent would fail.
TEST_P(QuadDraw, DrawingTwiceWritesTheSameBytesTwice)
{
  GXTest::Quad quad = MakeQuad(GetParam());
  quad.Draw();
  quad.Draw();
  CGX_ForcePipelineFlush();
  Bytes expected = ExpectedQuad(GetParam());
  // The copy is needed because a vector's own range may not be inserted into itself.
  const Bytes once = expected;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_TRUE(IsStreamThenNops(WithoutLeadingNops(Received()), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Quads, QuadDraw,
    ::testing::Values(QuadCase{"white", true, 0xFFFFFFFF, 1.0f},
                      QuadCase{"coloured", true, 0x11223344, 1.0f},
                      QuadCase{"without_colour", false, 0, 1.0f},
                      QuadCase{"at_depth", true, 0x000000FF, 0.25f}),
    [](const ::testing::TestParamInfo<QuadCase>& info) { return std::string(info.param.name); });

struct CaptureCase {
  const char* name;
  TevOutput color_dest;
  TevOutput alpha_dest;
  // Full BP words, with the register address in the top byte.
  uint32_t pass1_color, pass1_alpha, pass2_color, pass2_alpha;
};

void PrintTo(const CaptureCase& c, std::ostream* out)
{
  *out << c.name;
}

class TevOutputCapture : public Toolkit, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(TevOutputCapture, LoadsItsRegisterWordsAroundOneQuadCopyAndWaitPerPass)
{
  const CaptureCase& c = GetParam();
  auto genmode = CGXDefault<GenMode>();
  genmode.numtevstages = 0;
  auto cc = CGXDefault<TevStageCombiner::ColorCombiner>(0);
  cc.dest = c.color_dest;
  auto ac = CGXDefault<TevStageCombiner::AlphaCombiner>(0);
  ac.dest = c.alpha_dest;

  // The returned texel is ignored, since this test is about the commands and their order.
  GXTest::GetTevOutput(genmode, cc, ac);
  std::vector<Packet> packets;
  ASSERT_TRUE(SplitPackets(Received(), &packets));

  // The address goes in as units of 32 bytes, masked to 24 bits so that it cannot spill into the
  // register byte 0x4B.
  const uint32_t address_word = 0x4B000000 | ((reinterpret_cast<uintptr_t>(GXTest::test_buffer) >> 5) & 0xFFFFFF);
  // BP words in order, with "draw" marking each quad.
  const uint32_t kDraw = 0xFFFFFFFF;
  // Both passes must send these same six words after their quad.
  const std::vector<uint32_t> copy_and_wait = {0x49000000, 0x4A018C63, 0x4D000032, address_word,
                                               0x52000063, 0x45000002};
  std::vector<uint32_t> expected = {0x00000410, c.pass1_color, c.pass1_alpha, kDraw};
  expected.insert(expected.end(), copy_and_wait.begin(), copy_and_wait.end());
  for (uint32_t word : {0x00000C10u, c.pass2_color, c.pass2_alpha, 0xC430FFF0u, 0xC530FF80u,
                        0xC630FFF0u, 0xC730FF80u, kDraw})
    expected.push_back(word);
  expected.insert(expected.end(), copy_and_wait.begin(), copy_and_wait.end());

  std::vector<uint32_t> seen;
  for (const Packet& p : packets) {
    // CP and XF loads are passed over, as the QuadDraw tests check them. Keeping the draws among
    // the BP words shows whether a register was loaded before or after its quad.
    if (p.opcode == 0x61)
      seen.push_back(p.word);
    else if (p.opcode == 0x80)
      seen.push_back(kDraw);
  }
  EXPECT_EQ(seen, expected);
}

// The capture has to read the register that the stage wrote. For Color1 the input number 4 appears
// as 0xC2204FFF in pass 1 and as 0xC230FFF4 in pass 2, where Prev has a 0 in the same places.
INSTANTIATE_TEST_SUITE_P(
    Destinations, TevOutputCapture,
    ::testing::Values(
        CaptureCase{"prev", TevOutput::Prev, TevOutput::Prev, 0xC2200FFF, 0xC3201FF0, 0xC230FFF0,
                    0xC330FF80},
        // Colour to Color1 (input Color1 = 4), alpha to Color2 (input Alpha2 = 3).
        CaptureCase{"color1_alpha2", TevOutput::Color1, TevOutput::Color2, 0xC2204FFF, 0xC3207FF0,
                    0xC230FFF4, 0xC330FFB0}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.name); });

}  // namespace

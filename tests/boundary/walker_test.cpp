// The recorder's and the replay's view of the command stream: packets cut as the GPU's front
// end cuts them, the register state they load, and where an EFB copy writes.
#include <gtest/gtest.h>

#include <utility>

#include "capture/stream_walker.h"
#include "command_stream.h"

namespace boundary_test {
namespace {

using tevcapture::StreamWalker;

struct Seen {
  std::vector<std::pair<uint8_t, uint64_t>> bp;  // address, position of the opcode
};

// The callback keeps a reference to the caller's `seen`, so that object must outlive the returned
// walker. Each test declares it before the walker, which makes it the last of the two to be
// destroyed.
StreamWalker WalkerFor(Seen& seen) {
  return StreamWalker([&seen](uint8_t a, uint64_t p) { seen.bp.emplace_back(a, p); });
}

TEST(StreamWalker, BpLoadsAreSeenAtTheirOpcodesPosition) {
  Seen seen;
  StreamWalker w = WalkerFor(seen);
  CommandStream s;
  // Three one-byte no-ops fill positions 0 to 2, so the first opcode is at 3. A BP load takes five
  // bytes, an opcode and a four-byte word, which puts the second load at 8 and the end of the
  // stream at 13.
  s.Nops(3).Bp(0xE2123456).Bp(0x45000002);
  w.Feed(s.bytes.data(), s.bytes.size());
  ASSERT_EQ(seen.bp.size(), 2u);
  EXPECT_EQ(seen.bp[0], std::make_pair(uint8_t{0xE2}, uint64_t{3}));
  EXPECT_EQ(seen.bp[1], std::make_pair(uint8_t{0x45}, uint64_t{8}));
  // The word's top byte selects the register and only the low 24 bits are stored, so 0xE2123456
  // leaves 0x123456 in 0xE2.
  EXPECT_EQ(w.registers().bp[0xE2], 0x123456u);
  EXPECT_EQ(w.position(), 13u);
}

TEST(StreamWalker, TheBpMaskAppliesToTheNextLoadOnly) {
  StreamWalker w;
  CommandStream s;
  // The load to 0xFE lets only the low eight bits of the next load through: 0xABCDEF then takes
  // 0x11 and becomes 0xABCD11. That load uses the mask up. Were it still in force, the loads to
  // 0xE5 would leave 0x22 instead of 0x222222.
  s.Bp(0xE4ABCDEF).Bp(0xFE0000FF).Bp(0xE4000011).Bp(0xE5000001).Bp(0xE5222222);
  w.Feed(s.bytes.data(), s.bytes.size());
  EXPECT_EQ(w.registers().bp[0xE4], 0xABCD11u);
  EXPECT_EQ(w.registers().bp[0xE5], 0x222222u);
}

TEST(StreamWalker, KeepsCpAndXfRegisters) {
  StreamWalker w;
  CommandStream s;
  // A CP load is 6 bytes; an XF load is a 5-byte header plus 4 bytes a value, so 17 and 9 here.
  // The load to XF memory must still be stepped over in full, and register address 0x1020 is
  // stored at index 0x20.
  s.Cp(0x50, 0x2200).Xf(0x1020, {1, 2, 3}).Xf(0x0004, {9});  // XF memory is not kept
  w.Feed(s.bytes.data(), s.bytes.size());
  EXPECT_EQ(w.registers().cp[0x50], 0x2200u);
  EXPECT_EQ(w.registers().xf_regs[0x20], 1u);
  EXPECT_EQ(w.registers().xf_regs[0x22], 3u);
  EXPECT_EQ(w.position(), 6u + 17u + 9u);
}

TEST(StreamWalker, SkipsADrawsVerticesAndFindsTheNextPacket) {
  Seen seen;
  StreamWalker w = WalkerFor(seen);
  CommandStream s;
  s.Defaults();
  // The setup's length is measured rather than written down, so the expected position holds if
  // Defaults changes.
  const size_t before = s.bytes.size();
  s.ScreenQuad(0xFFFFFFFF).Bp(0x45000002);  // 3 + 4 x 16 bytes of draw, then the BP load
  w.Feed(s.bytes.data(), s.bytes.size());
  EXPECT_EQ(w.draws(), 1u);
  ASSERT_FALSE(seen.bp.empty());
  // The last entry is the one to compare, whatever BP loads came before the draw. A wrong vertex
  // size would put the walker inside vertex data and move this position.
  EXPECT_EQ(seen.bp.back(), std::make_pair(uint8_t{0x45}, uint64_t{before + 67}));
}

TEST(StreamWalker, UnknownOpcodesAreSkippedOneByteAtATime) {
  Seen seen;
  StreamWalker w = WalkerFor(seen);
  // The bytes 0x01 and 0xFF count as unknown, and the walk picks up again at 0x61, a BP load at
  // position 2.
  const Bytes bytes = {0x01, 0xFF, 0x61, 0xE6, 0x00, 0x00, 0x07};
  w.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(w.unknown_bytes(), 2u);
  ASSERT_EQ(seen.bp.size(), 1u);
  EXPECT_EQ(seen.bp[0], std::make_pair(uint8_t{0xE6}, uint64_t{2}));
}

TEST(StreamWalker, PiecesOfAnySizeGiveTheSameWalk) {
  CommandStream s;
  s.Defaults().KonstStage(5).ScreenQuad(0x10203040).CopyRgba8(8, 8, 0x1000).DrawDone();
  Seen whole_seen, bytes_seen;
  StreamWalker whole = WalkerFor(whole_seen), by_byte = WalkerFor(bytes_seen);
  whole.Feed(s.bytes.data(), s.bytes.size());
  // Every packet is split at each of its bytes here, so the walker has to carry an unfinished
  // packet from one Feed to the next.
  for (uint8_t b : s.bytes) by_byte.Feed(&b, 1);
  EXPECT_EQ(bytes_seen.bp, whole_seen.bp);
  EXPECT_EQ(by_byte.registers().bp, whole.registers().bp);
  EXPECT_EQ(by_byte.registers().xf_regs, whole.registers().xf_regs);
  EXPECT_EQ(by_byte.position(), s.bytes.size());
}

struct VertexCase {
  const char* name;
  // Raw register words: the descriptor halves say which attributes a vertex has and whether each
  // is direct or an index; the format words give component counts and types.
  uint32_t vcd_lo, vcd_hi, vat_a, vat_b;
  uint32_t size;
};

class VertexSize : public testing::TestWithParam<VertexCase> {};

TEST_P(VertexSize, FollowsTheDescriptorAndTheFormat) {
  const VertexCase& c = GetParam();
  StreamWalker w;
  CommandStream s;
  // Registers 0x73 and 0x83 belong to vertex format 3, the one asked for below, while 0x50 and
  // 0x60 hold the descriptor shared by all formats. For 0x2200 with 0x40016009 that is three
  // floats and a four-byte colour: 12 + 4 = 16.
  s.Cp(0x50, c.vcd_lo).Cp(0x60, c.vcd_hi).Cp(0x73, c.vat_a).Cp(0x83, c.vat_b);
  w.Feed(s.bytes.data(), s.bytes.size());
  EXPECT_EQ(w.VertexSize(3), c.size);
}

// Sizes worked out by hand from the descriptor bits (position 9-10, normal 11-12, colours
// 13-16, matrix indices 0-8, texture coordinates two bits each) and the format fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, VertexSize,
    testing::Values(VertexCase{"XyzF32AndRgba8", 0x2200, 0, 0x40016009, 0, 16},
                    VertexCase{"XyS16", 1u << 9, 0, 3u << 1, 0, 4},
                    VertexCase{"PositionIndex8", 2u << 9, 0, 0x40016009, 0, 1},
                    VertexCase{"PositionIndex16AndColourRgb565", (3u << 9) | (1u << 13), 0,
                               (0u << 14), 0, 4},
                    VertexCase{"MatrixIndexAndXyzU8", 1u | (1u << 9), 0, 1u, 0, 4},
                    VertexCase{"NormalS8AndTwoColoursRgb8", (1u << 9) | (1u << 11) | (1u << 13) |
                                   (1u << 15),
                               0, 1u | (4u << 1) | (1u << 10) | (1u << 14) | (1u << 18), 0,
                               12 + 3 + 3 + 3},
                    VertexCase{"TexCoord0StF32", 1u << 9, 1u,
                               1u | (4u << 1) | (1u << 21) | (4u << 22), 0, 12 + 8},
                    VertexCase{"TexCoord1SU16", 1u << 9, 1u << 2, 1u | (4u << 1), (2u << 1),
                               12 + 2}),
    [](const testing::TestParamInfo<VertexCase>& i) { return std::string(i.param.name); });

TEST(CopyDestination, RgbaEightCopiesCoverTheirTiles) {
  StreamWalker w;
  CommandStream s;
  s.CopyRgba8(100, 100, 0x123400);
  w.Feed(s.bytes.data(), s.bytes.size());
  tevcapture::CopyRegion r = tevcapture::CopyDestination(w.registers());
  EXPECT_EQ(r.physical, 0x123400u);
  EXPECT_EQ(r.length, 40000u);  // 25 x 25 tiles of 64 bytes

  // The same walker takes the second copy, so its registers must replace those of the first. A
  // height of 50 is no multiple of 4 and rounds up to 13 rows of tiles: 50 x 13 x 64 = 41600.
  CommandStream wide;
  wide.CopyRgba8(200, 50, 0x200000);
  w.Feed(wide.bytes.data(), wide.bytes.size());
  r = tevcapture::CopyDestination(w.registers());
  EXPECT_EQ(r.physical, 0x200000u);
  EXPECT_EQ(r.length, 41600u);  // 50 x 13 tiles
}

}  // namespace
}  // namespace boundary_test

// The public description of the command stream (tevtest/command_stream.h): packet lengths,
// vertex sizes worked out by hand from the vertex descriptor and attribute formats, and the
// walker's packets, whatever pieces the stream arrives in.
#include <gtest/gtest.h>
#include <tevtest/command_stream.h>

#include <cstdint>
#include <vector>

namespace {

// Sweeps the whole byte range, so an opcode that none of the conditions below names must give a
// head length of 0. The head is the fixed part of a packet: the values of an XF load and the
// vertices of a draw are not counted in it.
TEST(CommandStreamHeader, HeadLengthsOfEveryOpcode) {
  for (unsigned op = 0; op < 256; ++op) {
    const uint8_t opcode = static_cast<uint8_t>(op);
    unsigned want = 0;
    if (op == 0x00 || op == 0x48) want = 1;
    // A CP load is the opcode, one address byte and a 32-bit value: 1 + 1 + 4 = 6.
    if (op == 0x08) want = 6;
    if (op == 0x10 || op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38 || op == 0x61) want = 5;
    if (op == 0x40) want = 9;
    // The opcode and a 16-bit vertex count. The low three bits of the opcode choose the vertex
    // format, so eight opcodes in a row share one primitive.
    if (op >= 0x80 && op <= 0xBF) want = 3;
    EXPECT_EQ(tevtest_cmd_head_length(opcode), want) << "opcode " << op;
    EXPECT_EQ(tevtest_cmd_is_draw(opcode) != 0, op >= 0x80 && op <= 0xBF) << "opcode " << op;
  }
}

// `lo` and `hi` are the two words of the vertex descriptor, which say what is present and how;
// `a`, `b` and `c` are the three attribute format words of one vertex format. `bytes` is the size
// expected for one vertex.
struct VertexCase {
  const char* what;
  uint32_t lo, hi, a, b, c;
  uint32_t bytes;
};

// Presence fields: 1 direct, 2 8-bit index, 3 16-bit index.
const VertexCase kVertexCases[] = {
    {"nothing", 0, 0, 0, 0, 0, 0},
    {"position matrix index", 1u, 0, 0, 0, 0, 1},
    {"all nine matrix indices", 0x1FFu, 0, 0, 0, 0, 9},
    {"position xyz F32", 1u << 9, 0, 1u | 4u << 1, 0, 0, 12},
    {"position xy S16", 1u << 9, 0, 3u << 1, 0, 0, 4},
    {"position xyz, format 7 read as F32", 1u << 9, 0, 1u | 7u << 1, 0, 0, 12},
    {"position by 8-bit index", 2u << 9, 0, 1u | 4u << 1, 0, 0, 1},
    {"position by 16-bit index", 3u << 9, 0, 0, 0, 0, 2},
    {"normal S8", 1u << 11, 0, 1u << 10, 0, 0, 3},
    {"normal, binormal, tangent S8", 1u << 11, 0, 1u << 9 | 1u << 10, 0, 0, 9},
    {"nine normals by one 16-bit index", 3u << 11, 0, 1u << 9, 0, 0, 2},
    {"nine normals by three 16-bit indices", 3u << 11, 0, 1u << 9 | 1u << 31, 0, 0, 6},
    {"three indices only with an index", 1u << 11, 0, 1u << 9 | 1u << 31, 0, 0, 9},
    {"colour 0 RGB565", 1u << 13, 0, 0, 0, 0, 2},
    {"colour 0 RGBA8", 1u << 13, 0, 5u << 14, 0, 0, 4},
    {"colour 1 RGBA6", 1u << 15, 0, 4u << 18, 0, 0, 3},
    {"colour 1 by 8-bit index", 2u << 15, 0, 0, 0, 0, 1},
    {"texture coordinate 0 st F32", 0, 1u, 1u << 21 | 4u << 22, 0, 0, 8},
    {"texture coordinate 1 s U16", 0, 1u << 2, 0, 2u << 1, 0, 2},
    {"texture coordinate 4 st S8", 0, 1u << 8, 0, 1u << 27 | 1u << 28, 0, 2},
    {"texture coordinate 5 s U16", 0, 1u << 10, 0, 0, 2u << 6, 2},
    {"texture coordinate 7 st F32", 0, 1u << 14, 0, 0, 1u << 23 | 4u << 24, 8},
    {"texture coordinate 7 by 16-bit index", 0, 3u << 14, 0, 0, 0, 2},
    {"the program's quad vertex: xyz F32 and colour RGBA8", 1u << 9 | 1u << 13, 0,
     1u | 4u << 1 | 5u << 14, 0, 0, 16},
};

// Each size is the sum over the attributes present. For the quad vertex, xyz F32 gives 3 * 4 = 12
// and RGBA8 gives 4, so 16; an indexed attribute counts only its index, whatever its format.
TEST(CommandStreamHeader, VertexSizes) {
  for (const VertexCase& c : kVertexCases)
    EXPECT_EQ(tevtest_vertex_size(c.lo, c.hi, c.a, c.b, c.c), c.bytes) << c.what;
}

// What one walk reported. `heads`, `positions`, `payloads` and `known` grow together, so the same
// index in each is the same packet; `xf` has one entry per value loaded instead.
struct Seen {
  std::vector<std::vector<uint8_t>> heads;
  std::vector<uint64_t> positions, payloads;
  std::vector<int> known;
  std::vector<std::pair<uint32_t, uint32_t>> xf;
};

// Copies the head's bytes out, so the record does not depend on the packet after the callback
// returns.
void OnPacket(void* context, const tevtest_cmd_packet* p) {
  auto& seen = *static_cast<Seen*>(context);
  seen.heads.emplace_back(p->head, p->head + p->head_length);
  seen.positions.push_back(p->position);
  seen.payloads.push_back(p->payload);
  seen.known.push_back(p->known);
}

void OnXf(void* context, uint32_t address, uint32_t value) {
  static_cast<Seen*>(context)->xf.emplace_back(address, value);
}

// NOP; CP: position direct; CP: VAT 1 xyz F32; draw of two vertices with VAT 1 (24 bytes
// that look like packets); an unknown byte; XF load of two values at 0x1009; BP load.
const std::vector<uint8_t> kStream = {
    0x00,                                                  // 0
    0x08, 0x50, 0x00, 0x00, 0x02, 0x00,                    // 1
    0x08, 0x71, 0x00, 0x00, 0x00, 0x09,                    // 7
    0x81, 0x00, 0x02,                                      // 13
    0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61,  // 16
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x07,                                                  // 40
    0x10, 0x00, 0x01, 0x10, 0x09,                          // 41
    0x00, 0x00, 0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x12,        // 46
    0x61, 0x45, 0x00, 0x00, 0x02,                          // 54
};

// Feeds the stream in pieces of `piece` bytes, the last one shorter if need be. `piece` must not
// be 0, or the loop would never advance. All state between pieces lives in `w`, which starts
// zeroed.
Seen Walk(size_t piece) {
  Seen seen;
  tevtest_cmd_walker w{};
  w.on_packet = OnPacket;
  w.on_xf_value = OnXf;
  w.context = &seen;
  for (size_t at = 0; at < kStream.size(); at += piece)
    tevtest_cmd_walker_feed(&w, kStream.data() + at, std::min(piece, kStream.size() - at));
  // The position counts every byte fed, vertex data and the unknown byte included: the last packet
  // starts at 54 and has 5 bytes, so 59.
  EXPECT_EQ(w.position, kStream.size());
  return seen;
}

TEST(CommandStreamWalker, FindsEveryPacketAndPassesOverVertexData) {
  const Seen seen = Walk(kStream.size());
  // The draw at 13 has a 3-byte head and 2 * 12 bytes of vertices, so the next packet is at 13 + 3
  // + 24 = 40. A wrong vertex size would make the walker read the 0x61 and 0x10 filler as packets.
  const std::vector<uint64_t> positions = {0, 1, 7, 13, 40, 41, 54};
  EXPECT_EQ(seen.positions, positions);
  // The unit depends on the packet: 24 is bytes of vertex data for the draw, while 2 is the number
  // of values in the XF load, not their 8 bytes.
  const std::vector<uint64_t> payloads = {0, 0, 0, 24, 0, 2, 0};
  EXPECT_EQ(seen.payloads, payloads);
  // The unknown 0x07 is reported as a packet of one byte, and the walk goes on at the byte after
  // it.
  const std::vector<int> known = {1, 1, 1, 1, 0, 1, 1};
  EXPECT_EQ(seen.known, known);
  // Stops the test here on a wrong count, since the lines below index up to 6.
  ASSERT_EQ(seen.heads.size(), 7u);
  EXPECT_EQ(seen.heads[3], (std::vector<uint8_t>{0x81, 0x00, 0x02}));
  EXPECT_EQ(seen.heads[4], (std::vector<uint8_t>{0x07}));
  EXPECT_EQ(seen.heads[6], (std::vector<uint8_t>{0x61, 0x45, 0x00, 0x00, 0x02}));
  // The load's count field holds one less than the number of values, so 0x0001 means two; the
  // address goes up by one per value, and each value is read big-endian.
  const std::vector<std::pair<uint32_t, uint32_t>> xf = {{0x1009, 1}, {0x100A, 0xABCDEF12}};
  EXPECT_EQ(seen.xf, xf);
}

// Sizes from 1 to 58 put cuts inside heads, vertex data and XF values, so the walker has to carry
// a half-read packet over to the next feed.
TEST(CommandStreamWalker, PiecesOfAnySizeGiveTheSameWalk) {
  const Seen whole = Walk(kStream.size());
  for (size_t piece = 1; piece < kStream.size(); ++piece) {
    const Seen cut = Walk(piece);
    EXPECT_EQ(cut.positions, whole.positions) << "pieces of " << piece;
    EXPECT_EQ(cut.heads, whole.heads) << "pieces of " << piece;
    EXPECT_EQ(cut.xf, whole.xf) << "pieces of " << piece;
  }
}

TEST(CommandStreamWalker, VertexSizeFollowsTheCpLoadsOfEachFormat) {
  Seen seen;
  tevtest_cmd_walker w{};
  w.on_packet = OnPacket;
  w.context = &seen;
  // 1 + 6 + 6 = 13 bytes: the NOP and both CP loads, which set the descriptor shared by all
  // formats and the attribute format of VAT 1 alone.
  tevtest_cmd_walker_feed(&w, kStream.data(), 13);  // up to the draw
  EXPECT_EQ(tevtest_cmd_walker_vertex_size(&w, 1), 12u);
  EXPECT_EQ(tevtest_cmd_walker_vertex_size(&w, 0), 2u);  // VAT 0 untouched: xy U8
  // 9 & 7 = 1, so this asks for the same format as the first check.
  EXPECT_EQ(tevtest_cmd_walker_vertex_size(&w, 9), 12u);  // the format number has 3 bits
}

}  // namespace

// Random register contents, random draw commands and random vertex bytes: the model must
// neither crash nor read or write outside what it is given, for a bounded number of rounds.
#include <gtest/gtest.h>

#include <random>

#include "gpu_rig.h"

namespace {

using namespace gputest;

class BadInputTest : public testing::TestWithParam<bool> {};

TEST_P(BadInputTest, RandomStatesAndVerticesNeverCrash) {
  GpuRig rig(GetParam());
  std::mt19937 rng(GetParam() ? 99 : 7);
  auto rand32 = [&] { return static_cast<uint32_t>(rng()); };
  const int rounds = GetParam() ? 60 : 300;
  uint64_t drawn = 0;
  for (int round = 0; round < rounds; ++round) {
    // Scramble a share of every register file, through the same entry points as the
    // command processor uses for BP loads.
    for (int i = 0; i < 48; ++i) rig.Bp(rand32());
    for (int i = 0; i < 8; ++i) rig.Cp(static_cast<uint8_t>(rand32()), rand32());
    for (int i = 0; i < 16; ++i)
      rig.Xf(static_cast<uint16_t>(0x1000 + (rand32() & 0xFF)), rand32());
    for (int i = 0; i < 16; ++i) rig.Xf(static_cast<uint16_t>(rand32() & 0x7FF), rand32());
    if (round % 3 == 0) rig.SetDefaults();  // keep some draws on screen
    if (round % 5 == 0) {
      // Small, sane float geometry among the random register states.
      rig.Cp(0x50, 0x2200);
      rig.Cp(0x70, 0x40016009);
    }
    const uint8_t opcode = static_cast<uint8_t>(0x80 | (rand32() & 0x3F));
    const uint16_t count = static_cast<uint16_t>(rand32() % 40);
    std::vector<uint8_t> bytes(rand32() % 900);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rand32());
    if (round % 5 == 0) {
      // Vertices of 16 bytes with small coordinates.
      bytes.assign(size_t{count} * 16, 0);
      for (size_t v = 0; v < count; ++v) {
        std::vector<uint8_t> one;
        for (int c = 0; c < 3; ++c) PutF32(one, float(int(rand32() % 400) - 200) / 100.0f);
        PutU32(one, rand32());
        std::copy(one.begin(), one.end(), bytes.begin() + long(v * 16));
      }
    }
    rig.Draw(opcode, count, bytes);
    ++drawn;
    if (round % 7 == 0) {
      // A copy to a random destination, inside or outside main memory.
      rig.Bp((0x4Bu << 24) | (rand32() & 0xFFFFFF));
      rig.Bp((0x52u << 24) | (rand32() & 0xFFFFFF));
    }
  }
  EXPECT_EQ(rig.pipeline.draw_count(), drawn);
  // The EFB still holds 24-bit colours and depths everywhere.
  uint64_t sum = 0;
  for (int y = 0; y < 528; y += 7)
    for (int x = 0; x < 640; x += 7)
      sum += rig.Pixel(x, y).depth <= 0xFFFFFF && rig.Pixel(x, y).color <= 0xFFFFFF;
  EXPECT_EQ(sum, uint64_t((528 + 6) / 7) * ((640 + 6) / 7));
}

INSTANTIATE_TEST_SUITE_P(Paths, BadInputTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "PerPixel" : "Tiled";
                         });

}  // namespace

// TevCombinerTest: its start, every sweep value, the first random iteration (a run whose Home
// press ends the random phase there) and both compare runs.
#include <fmt/format.h>

#include "console_rand.h"
#include "program_tables.h"

namespace program_test {

namespace {

constexpr uint32_t kGenMode = 0x00000010;  // one colour channel, no texgens, one stage

// Stage 0 writes Prev: the capture reads it back as PrevColor (0) and PrevAlpha (0).
void AddStageZeroCapture(Table& t, const std::string& prefix, uint32_t address_word)
{
  AddCapture(t, prefix, 0, kGenMode, 0, 0, address_word);
}

// TEV colour register `index` with red = `red` (11-bit two's complement), all else 0.
uint32_t RedOnly(int index, int red)
{
  return ((0xE0u + 2u * static_cast<uint32_t>(index)) << 24) | (static_cast<uint32_t>(red) & 0x7FF);
}

uint32_t BlueGreenZero(int index)
{
  return (0xE1u + 2u * static_cast<uint32_t>(index)) << 24;
}

}  // namespace

Table CombinerTable(uint32_t address_word)
{
  Table t;
  // Stage 0: texmap 7, texcoord 7, no texture, colour channel 0; the stage-1 half 0.
  t.Add("TevCombinerTest start 2: TEV order of stages 0 and 1").Bp(0x2800003F);
  t.Add("TevCombinerTest start 3: XF 0x1009, one colour channel").Xf(0x1009, {1});
  // matsource 1: the colour comes from the vertex.
  t.Add("TevCombinerTest start 4: XF 0x100E, colour channel 0 control").Xf(0x100E, {1});
  t.Add("TevCombinerTest start 5: XF 0x1010, alpha channel 0 control").Xf(0x1010, {1});
  // Stage 0 alpha: a b c d Zero (7), bias Zero, add, no clamp, scale 1, to Prev.
  t.Add("TevCombinerTest start 6: stage 0 alpha combiner").Bp(0xC100FFF0);

  for (int v = -1024; v <= 1022; ++v) {
    const std::string sweep = fmt::format("TevCombinerTest sweep v={}", v);
    t.Add(sweep + " 1: register 1 red = v").Bp(RedOnly(1, v));
    t.Add(sweep + " 2: register 1 blue and green").Bp(BlueGreenZero(1));
    t.Add(sweep + " 3: gen mode").Bp(kGenMode);
    // d = Color0 (2), a b c Zero (15): register 1 passed through.
    t.Add(sweep + " 4: stage 0 colour combiner").Bp(0xC000FFF2);
    t.Add(sweep + " 5: PE control RGB8_Z24").Bp(0x43000000);
    AddStageZeroCapture(t, sweep + " 6:", address_word);
  }

  // The first random case, drawn in the test's order: scale, bias, operation, clamp, a, b, c.
  ConsoleRand rand;
  const uint32_t scale = static_cast<uint32_t>(rand.Next() & 3);
  const uint32_t bias = static_cast<uint32_t>(rand.Next() % 3);
  const uint32_t op = static_cast<uint32_t>(rand.Next() & 1);
  const uint32_t clamp = static_cast<uint32_t>(rand.Next() & 1);
  const int a = rand.Next() % 2048 - 1024;
  const int b = rand.Next() % 2048 - 1024;
  const int c = rand.Next() % 2048 - 1024;
  const std::string random = "TevCombinerTest random i=0";
  t.Add(random + " 2: gen mode").Bp(kGenMode);
  // a Color0 (2), b Color1 (4), c Color2 (6), d Zero (15); bias in bits 16-17, op 18,
  // clamp 19, scale 20-21.
  t.Add(fmt::format("{} 4: stage 0 colour combiner, scale {} bias {} op {} clamp {}", random, scale,
                    bias, op, clamp))
      .Bp(0xC000246F | (bias << 16) | (op << 18) | (clamp << 19) | (scale << 20));
  t.Add(fmt::format("{} 6: register 1 red = a = {}", random, a)).Bp(RedOnly(1, a));
  t.Add(random + " 6: register 1 blue and green").Bp(BlueGreenZero(1));
  t.Add(fmt::format("{} 6: register 2 red = b = {}", random, b)).Bp(RedOnly(2, b));
  t.Add(random + " 6: register 2 blue and green").Bp(BlueGreenZero(2));
  t.Add(fmt::format("{} 6: register 3 red = c = {}", random, c)).Bp(RedOnly(3, c));
  t.Add(random + " 6: register 3 blue and green").Bp(BlueGreenZero(3));
  t.Add(random + " 6: register 0 red = d = 0").Bp(RedOnly(0, 0));
  t.Add(random + " 6: register 0 blue and green").Bp(BlueGreenZero(0));
  t.Add(random + " 6: PE control RGB8_Z24").Bp(0x43000000);
  AddStageZeroCapture(t, random + " 7:", address_word);

  for (uint32_t i = 0; i < 2; ++i) {
    const std::string run = fmt::format("TevCombinerTest compare run {}", i);
    t.Add(run + " 1: gen mode").Bp(kGenMode);
    // a Color2 (6), b Color1 (4), c d Zero.
    t.Add(run + " 2: stage 0 colour combiner").Bp(0xC00064FF);
    // a Alpha0 (1), b Alpha1 (2), c Alpha2 (3), d Zero (7); bias Compare (3), GT, R8.
    t.Add(run + " 3: stage 0 alpha combiner, compare R8 GT").Bp(0xC10329F0);
    t.Add(run + " 4: PE control RGBA6_Z24").Bp(0x43000001);
    t.Add(run + " 5: register 1, red 127").Bp(0xE200007F);
    t.Add(run + " 5: register 1 blue and green").Bp(0xE3000000);
    t.Add(run + " 5: register 2, red 127").Bp(0xE400007F);
    t.Add(run + " 5: register 2 blue and green").Bp(0xE5000000);
    // red 127 + i, alpha 255 (bits 12-22).
    t.Add(run + " 5: register 3, red 127 + i, alpha 255").Bp(0xE60FF07F + i);
    t.Add(run + " 5: register 3 blue and green").Bp(0xE7000000);
    AddStageZeroCapture(t, run + " 6:", address_word);
  }
  return t;
}

}  // namespace program_test

// KonstTest: its start, the 64 selector checks and the one-half check.
#include <fmt/format.h>

#include "program_tables.h"

namespace program_test {

namespace {

// 201 x 50 at (0, 0), depth 0 to 1: scales 100.5, -25, 2^24 - 1; offsets 342 + 100.5,
// 342 + 25, 2^24 - 1.
void AddViewport(Table& t, const std::string& prefix)
{
  t.Add(prefix + ": CGX_SetViewport(0, 0, 201, 50, 0, 1)")
      .XfFloats(0x101A, {100.5f, -25.0f, 16777215.0f, 442.5f, 367.0f, 16777215.0f});
}

// A black opaque quad, copied 200 x 50 and waited for.
void AddDrawCopyWait(Table& t, const std::string& prefix, uint32_t address_word)
{
  AddQuad(t, prefix, 0x000000FF);
  AddCopy(t, prefix, 200, 50, address_word);
  AddWait(t, prefix);
}

}  // namespace

Table KonstTable(uint32_t address_word)
{
  Table t;
  t.Add("KonstTest start 2: TEV order of stages 0 and 1").Bp(0x2800003F);
  t.Add("KonstTest start 3: XF 0x1009, one colour channel").Xf(0x1009, {1});
  // matsource 0: the channel's material colour register, lighting off.
  t.Add("KonstTest start 4: XF 0x100E, colour channel 0 control").Xf(0x100E, {0});
  t.Add("KonstTest start 5: XF 0x1010, alpha channel 0 control").Xf(0x1010, {0});
  t.Add("KonstTest start 6: gen mode, two stages").Bp(0x00000410);
  t.Add("KonstTest start 7: PE control RGB8_Z24").Bp(0x43000000);
  t.Add("KonstTest start 8: XF 0x1005, clip mode").Xf(0x1005, {0});
  // Konst colour k: red 10 + 50k, green 20 + 50k, blue 30 + 50k, alpha 40 + 50k, with the
  // konst type bit (23).
  const uint32_t konst[4][2] = {{0xE082800A, 0xE181401E},
                                {0xE285A03C, 0xE3846050},
                                {0xE488C06E, 0xE5878082},
                                {0xE68BE0A0, 0xE78AA0B4}};
  for (int k = 0; k < 4; ++k) {
    t.Add(fmt::format("KonstTest start 9: konst colour {}, red and alpha", k)).Bp(konst[k][0]);
    t.Add(fmt::format("KonstTest start 9: konst colour {}, blue and green", k)).Bp(konst[k][1]);
  }
  // Dither, colour and alpha update; dst InvSrcAlpha (5 in bits 5-7), src SrcAlpha (4 in
  // bits 8-10); blending and logic operation off.
  t.Add("KonstTest start 10: blend mode").Bp(0x410004BC);

  for (uint32_t step = 0; step < 64; ++step) {
    const bool colour = step < 32;
    const std::string check =
        fmt::format("KonstTest {} selector {} (step {})", colour ? "colour" : "alpha",
                    colour ? step : step - 32, step);
    // Depth test off, Always (7 in bits 1-3), no depth update.
    t.Add(check + " 1: z mode").Bp(0x4000000E);
    AddViewport(t, check + " 2");
    t.Add(check + " 3: stage 0 colour, d = Konst").Bp(0xC000FFFE);
    t.Add(check + " 4: stage 0 alpha, d = Konst").Bp(0xC100FFE0);
    t.Add(check +
          (colour ? " 5: stage 1 colour, d = PrevColor" : " 5: stage 1 colour, d = PrevAlpha"))
        .Bp(colour ? 0xC200FFF0 : 0xC200FFF1);
    t.Add(check + " 6: stage 1 alpha, d = Konst").Bp(0xC300FFE0);
    // kcsel0 in bits 4-8, kasel0 in bits 9-13.
    t.Add(check + " 7: konst selection of stages 0 and 1")
        .Bp(colour ? 0xF6000000 + step * 16 : 0xF6000000 + (step - 32) * 512);
    AddDrawCopyWait(t, check + " 8-10:", address_word);
  }

  const std::string half = "KonstTest Half check";
  t.Add(half + " 1: gen mode, one stage").Bp(0x00000010);
  t.Add(half + " 2: z mode").Bp(0x4000000E);
  AddViewport(t, half + " 3");
  t.Add(half + " 4: stage 0 colour, d = Half").Bp(0xC000FFFD);
  t.Add(half + " 5: stage 0 alpha, all Zero").Bp(0xC100FFF0);
  AddDrawCopyWait(t, half + " 6:", address_word);
  return t;
}

}  // namespace program_test

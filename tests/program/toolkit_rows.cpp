// The toolkit's drawing, EFB copy, flush, wait and capture, as the tests' steps send them.
#include "program_tables.h"

namespace program_test {

uint32_t CopyAddressWord(uint32_t test_buffer_physical)
{
  return 0x4B000000 | ((test_buffer_physical >> 5) & 0xFFFFFF);
}

void AddQuad(Table& table, const std::string& prefix, uint32_t rgba)
{
  // Descriptor: position direct (bits 9-10) and colour 0 direct (bits 13-14). Format 0,
  // group 0: position x y z (bit 0) as F32 (4 in bits 1-3), colour RGBA (bit 13) as RGBA8
  // (5 in bits 14-16), byte dequantisation (bit 30).
  table.Add(prefix + " quad: vertex descriptor and vertex format 0")
      .Cp(0x50, 0x00002200)
      .Cp(0x60, 0)
      .Cp(0x70, 0x40016009)
      .Cp(0x80, 0)
      .Cp(0x90, 0);
  // The toolkit's orthographic projection: p0 1, p1 0, p2 1, p3 0, p4 -1, p5 0, type 1.
  table.Add(prefix + " quad: projection")
      .XfHeader(0x1020, 7)
      .XfFloat(1.0f)
      .XfFloat(0.0f)
      .XfFloat(1.0f)
      .XfFloat(0.0f)
      .XfFloat(-1.0f)
      .XfFloat(0.0f)
      .XfValue(1);
  table.Add(prefix + " quad: draw quads, vertex format 0").Draw(0x80, 4);
  const float corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
  const char* names[4] = {"top left", "top right", "bottom right", "bottom left"};
  for (int i = 0; i < 4; ++i)
    table.Add(prefix + " quad: vertex " + names[i])
        .VertexFloat(corners[i][0])
        .VertexFloat(corners[i][1])
        .VertexFloat(1.0f)
        .VertexWord(rgba);
}

void AddCopy(Table& table, const std::string& prefix, int width, int height, uint32_t address_word)
{
  const std::string copy = prefix + " copy " + std::to_string(width) + "x" + std::to_string(height);
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  // Left 0 and top 0; then width - 1 in bits 0-9 and height - 1 in bits 10-19 (0x4A018C63 for
  // 100 x 100, 0x4A00C4C7 for 200 x 50); the row stride of RGBA8 tiles in 32-byte units
  // (0x32, 0x64); the destination; the trigger: both clamps, RGBA8 (6) rotated to 12 in
  // bits 3-6, nothing else.
  table.Add(copy + ": source top left").Bp(0x49000000);
  table.Add(copy + ": source size").Bp(0x4A000000 | (w - 1) | ((h - 1) << 10));
  table.Add(copy + ": row stride").Bp(0x4D000000 | (2 * ((w + 3) / 4)));
  table.Add(copy + ": destination, the test buffer").Bp(address_word);
  table.Add(copy + ": trigger").Bp(0x52000063);
}

void AddFlush(Table& table, const std::string& prefix)
{
  table.Add(prefix + " pipeline flush").Nops(32);
}

void AddWait(Table& table, const std::string& prefix)
{
  table.Add(prefix + " wait: draw-done request").Bp(0x45000002);
  table.Add(prefix + " wait: flush").Nops(32);
}

void AddCapture(Table& table, const std::string& prefix, int stage, uint32_t genmode,
                uint32_t color_reg, uint32_t alpha_reg, uint32_t address_word)
{
  const uint32_t s = static_cast<uint32_t>(stage);
  const uint32_t a = 0xC2 + 2 * s;  // colour combiner of stage s + 1
  auto with_stages = [genmode](uint32_t last) { return (genmode & ~(0xFu << 10)) | (last << 10); };
  auto draw_and_capture = [&](const std::string& pass) {
    AddQuad(table, pass, 0xFFFFFFFF);
    AddCopy(table, pass, 100, 100, address_word);
    AddFlush(table, pass);
    AddWait(table, pass);
  };

  // Pass 1: stage s + 1 reads the result as its a, times 4.
  const std::string pass1 = prefix + " capture pass 1";
  table.Add(pass1 + ": gen mode, stages 0 to s + 1").Bp(with_stages(s + 1));
  table.Add(pass1 + ": stage s + 1 colour, a = result, x4")
      .Bp((a << 24) + (color_reg << 12) + 0x200FFF);
  table.Add(pass1 + ": stage s + 1 alpha, a = result, x4")
      .Bp(((a + 1) << 24) + (alpha_reg << 13) + 0x201FF0);
  draw_and_capture(pass1);

  // Pass 2: three halvings, the first with the result as d.
  const std::string pass2 = prefix + " capture pass 2";
  table.Add(pass2 + ": gen mode, stages 0 to s + 3").Bp(with_stages(s + 3));
  table.Add(pass2 + ": stage s + 1 colour, d = result, /2").Bp((a << 24) + color_reg + 0x30FFF0);
  table.Add(pass2 + ": stage s + 1 alpha, d = result, /2")
      .Bp(((a + 1) << 24) + (alpha_reg << 4) + 0x30FF80);
  table.Add(pass2 + ": stage s + 2 colour, d = previous, /2").Bp(((a + 2) << 24) + 0x30FFF0);
  table.Add(pass2 + ": stage s + 2 alpha, d = previous, /2").Bp(((a + 3) << 24) + 0x30FF80);
  table.Add(pass2 + ": stage s + 3 colour, d = previous, /2").Bp(((a + 4) << 24) + 0x30FFF0);
  table.Add(pass2 + ": stage s + 3 alpha, d = previous, /2").Bp(((a + 5) << 24) + 0x30FF80);
  draw_and_capture(pass2);
}

}  // namespace program_test

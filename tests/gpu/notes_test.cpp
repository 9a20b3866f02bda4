// The model's notes on stderr: a state that changes what is drawn is reported once, however
// often it is met; the close approximations (dithering) only when all notes are asked for.
#include <gtest/gtest.h>

#include <string>

#include "gpu/diagnostics.h"
#include "gpu_rig.h"

namespace {

using namespace gputest;
using hostgpu::NoteLevel;
using hostgpu::Unsupported;

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class NotesTest : public testing::Test {
 protected:
  NotesTest() { hostgpu::ForgetReportsForTesting(); }
  ~NotesTest() override { hostgpu::SetNoteLevel(NoteLevel::kResultChanging); }

  // Two draws of three points (primitive 7), a state the model does not draw.
  void DrawPointsTwice() {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 3; ++i) {
      for (float c : {0.1f * float(i), 0.2f, 0.5f}) PutF32(bytes, c);
      PutU32(bytes, 0xFFFFFFFF);
    }
    rig.Draw(0xB8, 3, bytes);
    rig.Draw(0xB8, 3, bytes);
  }

  // Two full-screen quads in RGBA6_Z24 with dithering on (blend mode as the SDK start-up
  // leaves it).
  void DrawDitheredTwice() {
    rig.SetViewport(0, 0, 16, 16, 0, 1);
    rig.SetPixelFormat(1);
    rig.Bp(0x410004BC);
    rig.DrawScreenQuad(0xFFFFFFFF);
    rig.DrawScreenQuad(0x000000FF);
  }

  GpuRig rig;
};

TEST_F(NotesTest, AStateThatChangesTheResultIsReportedOnce) {
  testing::internal::CaptureStderr();
  DrawPointsTwice();
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, std::string("GPU model: ") +
                      hostgpu::UnsupportedText(Unsupported::kLinesAndPoints) + "\n");
  EXPECT_TRUE(hostgpu::WasReported(Unsupported::kLinesAndPoints));
}

TEST_F(NotesTest, DitheringIsNotedButPrintedOnlyWithAllNotes) {
  EXPECT_TRUE(hostgpu::IsApproximation(Unsupported::kDitherLowBitFormat));
  EXPECT_FALSE(hostgpu::IsApproximation(Unsupported::kLinesAndPoints));
  EXPECT_FALSE(hostgpu::IsApproximation(Unsupported::kDepthClipping));

  testing::internal::CaptureStderr();
  DrawDitheredTwice();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(hostgpu::WasReported(Unsupported::kDitherLowBitFormat));

  hostgpu::ForgetReportsForTesting();
  hostgpu::SetNoteLevel(NoteLevel::kAll);
  testing::internal::CaptureStderr();
  DrawDitheredTwice();
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(text, "GPU model: "), 1) << text;
  EXPECT_EQ(CountOf(text, hostgpu::UnsupportedText(Unsupported::kDitherLowBitFormat)), 1) << text;
}

TEST_F(NotesTest, DitheringInRgb8ChangesNothingAndIsNotNoted) {
  hostgpu::SetNoteLevel(NoteLevel::kAll);
  rig.SetViewport(0, 0, 16, 16, 0, 1);
  rig.Bp(0x410004BC);
  testing::internal::CaptureStderr();
  rig.DrawScreenQuad(0xFFFFFFFF);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(hostgpu::WasReported(Unsupported::kDitherLowBitFormat));
}

// States the program sets that the model does not reproduce: a wrong word there shows as a
// note (and the program's full run must print none). The draw or copy still happens.
TEST_F(NotesTest, StatesTheModelIgnoresAreReportedWhenTheyAreNotTheProgramsValues) {
  struct Case {
    const char* what;
    uint32_t xf_address, xf_value;  // 0: none
    uint32_t bp_word;               // 0: none
    uint32_t copy_trigger;          // 0: no copy
    Unsupported report;
  };
  const Case cases[] = {
      {"gen mode with no colour channels, XF 0x1009 one", 0, 0, 0x00004000, 0,
       Unsupported::kColorChannelCountMismatch},
      {"XF 0x1008 without the colour the vertex carries", 0x1008, 0, 0, 0,
       Unsupported::kVertexColorCountMismatch},
      {"multisampling", 0, 0, 0x00004210, 0, Unsupported::kMultisampling},
      {"copy gamma 1.7", 0, 0, 0, (12u << 3) | 3u | (1u << 7), Unsupported::kCopyGamma},
      {"copy scale invert bit", 0, 0, 0, (12u << 3) | 3u | (1u << 10),
       Unsupported::kCopyUnknownBits},
      {"copy auto conversion bit", 0, 0, 0, (12u << 3) | 3u | (1u << 16),
       Unsupported::kCopyUnknownBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostgpu::ForgetReportsForTesting();
    GpuRig fresh;
    fresh.SetViewport(0, 0, 16, 16, 0, 1);
    // The program's values first: nothing to report.
    fresh.DrawScreenQuad(0x102030FF);
    fresh.CopyRgba8(0, 0, 16, 16);
    EXPECT_FALSE(hostgpu::WasReported(c.report));
    if (c.xf_address != 0) fresh.Xf(uint16_t(c.xf_address), c.xf_value);
    if (c.bp_word != 0) fresh.Bp(c.bp_word);
    fresh.DrawScreenQuad(0x405060FF);
    if (c.copy_trigger != 0) fresh.Bp((0x52u << 24) | c.copy_trigger);
    EXPECT_TRUE(hostgpu::WasReported(c.report));
    EXPECT_EQ(fresh.ReadTexel(2, 2, 16).g, c.copy_trigger != 0 ? 0x50 : 0x20)
        << "drawn and copied as the note says";
  }
}

}  // namespace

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

}  // namespace

// Recording a GPU and replaying the capture, in this process: the reference GPU recorded
// through the recorder, replayed into itself, into itself with a fault switched on, into the
// example module, and into GPUs that raise nothing or write nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "capture/recorder.h"
#include "command_stream.h"
#include "gpu/fault_injection.h"
#include "gpu/module/reference_gpu.h"
#if TEVTEST_GPU_MODULES
#include "loader/gpu_module_loader.h"
#endif
#include "replay/replay.h"

namespace boundary_test {
namespace {

constexpr uint32_t kMemory = 4u << 20;
constexpr uint32_t kFifoBase = 0x00100000, kFifoSize = 0x10000;
constexpr uint32_t kCopyDest = 0x00200000;
constexpr unsigned kCopySide = 8;

// The konst fractions 1, 7/8, ..., 1/8 (selectors 0-7), as the konst test expects them.
constexpr uint8_t kFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};

// A host for one GPU: memory, and the finish handler as the SDK's (acknowledge).
struct TestHost {
  std::vector<uint8_t> memory = std::vector<uint8_t>(kMemory);
  tevtest_gpu_host host{};
  TestHost() {
    host.size = sizeof host;
    host.memory = memory.data();
    host.memory_size = kMemory;
  }
};

// Drives `module`'s `gpu` through the eight konst checks: each a konst stage, a quad, a copy,
// a draw-done request and the interrupt handler's read and acknowledge, in 32-byte bursts.
void RunKonstChecks(const tevtest_gpu_module* m, tevtest_gpu* gpu) {
  m->set_fifo(gpu, kFifoBase, kFifoSize);
  m->write_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL, 0x000F);
  CommandStream s;
  s.Defaults();
  for (unsigned sel = 0; sel < 8; ++sel) {
    s.KonstStage(sel).ScreenQuad(0x000000FF).CopyRgba8(kCopySide, kCopySide, kCopyDest).DrawDone();
    s.Nops(32 - s.bytes.size() % 32);
    for (size_t at = 0; at < s.bytes.size(); at += 32) m->write_fifo(gpu, s.bytes.data() + at, 32);
    s.bytes.clear();
    m->sync(gpu);
    const uint16_t control = m->read_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL);
    m->write_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL, control | 0x0008);
  }
}

class Replay : public testing::Test {
 protected:
  static std::string Path() {
    return (std::filesystem::temp_directory_path() /
            ("tevtest_replay_" + std::to_string(getpid()) + ".tevcap"))
        .string();
  }
  static void SetUpTestSuite() {
    // One capture of the reference GPU for every test.
    static TestHost host;
    std::string error;
    const tevcapture::Recording rec = tevcapture::CreateRecording(
        hostgpu::ReferenceGpuModule(), host.host, {Path(), true}, error);
    ASSERT_NE(rec.gpu, nullptr) << error;
    RunKonstChecks(rec.module, rec.gpu);
    // The copies have landed: the last one shows selector 7, 1/8.
    ASSERT_EQ(host.memory[kCopyDest + RedOffset(3, 3, kCopySide)], kFractions[7]);
    rec.module->destroy(rec.gpu);  // finishes the capture file, then frees the GPU
  }
  static void TearDownTestSuite() { std::filesystem::remove(Path()); }
  void TearDown() override { hostgpu::SetInjectedFaults(0); }

  static tevreplay::ReplayResult ReplayInto(const tevtest_gpu_module* m, uint64_t max = 1) {
    tevcapture::CaptureReader capture(Path());
    EXPECT_TRUE(capture.ok()) << capture.error();
    tevreplay::ReplayOptions options;
    options.max_divergences = max;
    return tevreplay::Replay(capture, m, options);
  }
};

TEST_F(Replay, TheReferenceAgreesWithItsOwnCapture) {
  const tevreplay::ReplayResult r = ReplayInto(hostgpu::ReferenceGpuModule());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.recorded_gpu, "reference GPU");
  EXPECT_EQ(r.divergences, 0u);
  EXPECT_EQ(r.copies, 8u);
  EXPECT_EQ(r.interrupts, 8u);
  EXPECT_EQ(r.pe_reads, 8u);
  EXPECT_EQ(r.pe_writes, 9u);
  EXPECT_FALSE(r.truncated);
}

TEST_F(Replay, AFaultIsFoundAtItsCopy) {
  hostgpu::SetInjectedFaults(static_cast<uint32_t>(hostgpu::Fault::kKonstThreeEighthsOffByOne));
  const tevreplay::ReplayResult r = ReplayInto(hostgpu::ReferenceGpuModule());
  ASSERT_EQ(r.divergences, 1u);
  EXPECT_TRUE(r.stopped);
  const tevreplay::Divergence& d = r.kept.at(0);
  EXPECT_EQ(d.kind, tevreplay::Divergence::Kind::kCopy);
  EXPECT_EQ(d.copy_number, 6u);  // selector 5, 3/8
  EXPECT_EQ(d.physical, kCopyDest);
  EXPECT_EQ(d.offset, 1u);  // the red of texel (0, 0)
  EXPECT_EQ(d.expected, 96);
  EXPECT_EQ(d.got, 95);
  EXPECT_EQ(d.bytes_differing, 3u * kCopySide * kCopySide);  // red, green and blue everywhere
  EXPECT_EQ(d.registers.bp[0xF6] >> 4 & 31, 5u);
  const std::vector<std::string> text = tevreplay::DescribeDivergence(d);
  EXPECT_NE(text.at(0).find("copy 6 differs"), std::string::npos) << text[0];
  EXPECT_NE(text.at(0).find("(texel (0, 0), red): expected 0x60, got 0x5F"), std::string::npos)
      << text[0];
}

TEST_F(Replay, CountsEveryDivergenceWhenAsked) {
  hostgpu::SetInjectedFaults(static_cast<uint32_t>(hostgpu::Fault::kKonstThreeEighthsOffByOne));
  const tevreplay::ReplayResult r = ReplayInto(hostgpu::ReferenceGpuModule(), 0);
  EXPECT_EQ(r.divergences, 1u);
  EXPECT_EQ(r.copies_diverged, 1u);
  EXPECT_EQ(r.copies, 8u);
  EXPECT_FALSE(r.stopped);
}

#if TEVTEST_GPU_MODULES
TEST_F(Replay, TheExampleModuleServesKonstChecks) {
  std::string error;
  const tevtest_gpu_module* konst = tevhost::LoadGpuModule(TEVTEST_KONST_MODULE, error);
  ASSERT_NE(konst, nullptr) << error;
  const tevreplay::ReplayResult r = ReplayInto(konst, 0);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.divergences, 0u);
  EXPECT_EQ(r.copies, 8u);
}
#endif

// GPUs that forward to the reference GPU but lose part of what it does.
const tevtest_gpu_module* g_inner = hostgpu::ReferenceGpuModule();
tevtest_gpu_module MakeLossy(bool raises, bool draws) {
  tevtest_gpu_module m = *g_inner;
  m.name = "lossy GPU";
  if (!raises)
    m.create = [](const tevtest_gpu_host* h) {
      tevtest_gpu_host quiet = *h;
      quiet.raise_interrupt = nullptr;
      return g_inner->create(&quiet);
    };
  if (!draws) m.write_fifo = [](tevtest_gpu*, const uint8_t*, uint32_t) {};
  return m;
}

TEST_F(Replay, AGpuThatRaisesNothingMissesEveryInterrupt) {
  const tevtest_gpu_module silent = MakeLossy(false, true);
  const tevreplay::ReplayResult r = ReplayInto(&silent, 0);
  EXPECT_EQ(r.interrupts_missing, 8u);
  EXPECT_EQ(r.copies_diverged, 0u);
  ASSERT_FALSE(r.kept.empty());
  EXPECT_EQ(r.kept[0].kind, tevreplay::Divergence::Kind::kInterrupt);
  EXPECT_NE(tevreplay::DescribeDivergence(r.kept[0]).at(0).find("finish interrupt was not raised"),
            std::string::npos);
}

TEST_F(Replay, AGpuThatWritesNothingDiffersInEveryByteOfEveryCopy) {
  const tevtest_gpu_module blank = MakeLossy(true, false);
  const tevreplay::ReplayResult r = ReplayInto(&blank, 0);
  EXPECT_EQ(r.copies_diverged, 8u);
  EXPECT_EQ(r.interrupts_missing, 8u);
  const auto copy = std::find_if(r.kept.begin(), r.kept.end(), [](const tevreplay::Divergence& d) {
    return d.kind == tevreplay::Divergence::Kind::kCopy;
  });
  ASSERT_NE(copy, r.kept.end());
  EXPECT_EQ(copy->copy_number, 1u);
  EXPECT_EQ(copy->offset, 0u);
  EXPECT_EQ(copy->bytes_differing, 4u * kCopySide * kCopySide);
}

}  // namespace
}  // namespace boundary_test

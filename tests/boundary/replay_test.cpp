// Recording a GPU and replaying the capture, in this process: the reference GPU recorded
// through the recorder, replayed into itself, into itself with a fault switched on, into the
// example module, and into GPUs that raise nothing or write nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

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
constexpr uint32_t kSecondCopyDest = 0x00210000;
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

// Drives `module`'s `gpu` through the eight konst checks: each a konst stage, a quad, a copy
// (the last one two copies, the second to kSecondCopyDest: nine in all), a draw-done request
// and the interrupt handler's read and acknowledge, in 32-byte bursts.
// `after_check` runs after each check (given its selector); returns the stream position of
// each copy's trigger (the BP load of register 0x52).
std::vector<uint64_t> RunKonstChecks(const tevtest_gpu_module* m, tevtest_gpu* gpu,
                                     const std::function<void(unsigned)>& after_check) {
  m->set_fifo(gpu, kFifoBase, kFifoSize);
  m->write_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL, 0x000F);
  std::vector<uint64_t> triggers;
  uint64_t written = 0;
  CommandStream s;
  s.Defaults();
  for (unsigned sel = 0; sel < 8; ++sel) {
    s.KonstStage(sel).ScreenQuad(0x000000FF).CopyRgba8(kCopySide, kCopySide, kCopyDest);
    triggers.push_back(written + s.bytes.size() - 5);  // the copy's last load, 5 bytes
    if (sel == 7) {  // two copies before one draw-done: copy 8 is not the last trigger's
      s.CopyRgba8(kCopySide, kCopySide, kSecondCopyDest);
      triggers.push_back(written + s.bytes.size() - 5);
    }
    s.DrawDone();
    s.Nops(32 - s.bytes.size() % 32);
    for (size_t at = 0; at < s.bytes.size(); at += 32) m->write_fifo(gpu, s.bytes.data() + at, 32);
    written += s.bytes.size();
    s.bytes.clear();
    m->sync(gpu);
    const uint16_t control = m->read_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL);
    m->write_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL, control | 0x0008);
    after_check(sel);
  }
  return triggers;
}

// The program's text around the checks, as it sends it (a line may come in pieces): test 1
// is checks 0 and 1, test 2 checks 2 to 7, whose subtests 2 and 5 (checks 3 and 6) fail.
void SendKonstText(tevtest_gpu* recorder, unsigned sel) {
  const auto send = [recorder](std::string_view text) {
    tevcapture::RecordConsoleText(recorder, text.data(), text.size());
  };
  if (sel == 1) send("Test 1 passed (2 subtests)\n");
  if (sel == 3) {
    send("progress: 100\nSubt");
    send("est 2 failed in tev.cpp on line 9: Got 1, expected 2\n");
  }
  if (sel == 6) send("Subtest 5 failed in tev.cpp on line 9: Got 1, expected 2\n");
  if (sel == 7) send("Test 2 failed (6 subtests, 2 failures)\n");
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
    tevcapture::RecordConsoleText(rec.gpu, "Hello world!\n", 13);
    triggers = RunKonstChecks(rec.module, rec.gpu,
                              [&rec](unsigned sel) { SendKonstText(rec.gpu, sel); });
    // The copies have landed: the last one shows selector 7, 1/8.
    ASSERT_EQ(host.memory[kCopyDest + RedOffset(3, 3, kCopySide)], kFractions[7]);
    rec.module->destroy(rec.gpu);  // finishes the capture file, then frees the GPU
  }
  static void TearDownTestSuite() { std::filesystem::remove(Path()); }
  static inline std::vector<uint64_t> triggers;  // of the copies in the capture
  void TearDown() override { hostgpu::SetInjectedFaults(0); }

  static tevreplay::ReplayResult ReplayInto(const tevtest_gpu_module* m, uint64_t max = 1,
                                            const std::string& path = Path()) {
    tevreplay::ReplayOptions options;
    options.max_divergences = max;
    return tevreplay::Replay(path, m, options);
  }
};

TEST_F(Replay, TheReferenceAgreesWithItsOwnCapture) {
  const tevreplay::ReplayResult r = ReplayInto(hostgpu::ReferenceGpuModule());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.recorded_gpu, "reference GPU");
  EXPECT_EQ(r.divergences, 0u);
  EXPECT_EQ(r.copies, 9u);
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
  EXPECT_FALSE(d.untouched);  // the GPU wrote the copy, alpha right
  EXPECT_EQ(d.registers.bp[0xF6] >> 4 & 31, 5u);
  EXPECT_EQ(d.trigger_position, triggers.at(5));
  EXPECT_GT(d.stream_position, d.trigger_position);
  // Replay stopped here, and read on for the text that follows.
  const std::vector<std::string> text = tevreplay::DescribeDivergence(d);
  EXPECT_NE(text.at(0).find("copy 6 (test 2, after subtest 2 and \"progress: 100\", before "
                            "subtest 5) differs"),
            std::string::npos)
      << text[0];
  EXPECT_NE(text.at(0).find("(copy asked at stream byte " + std::to_string(triggers.at(5)) + ","),
            std::string::npos)
      << text[0];
  EXPECT_NE(text.at(0).find("(texel (0, 0), red): expected 0x60, got 0x5F"), std::string::npos)
      << text[0];
}

TEST_F(Replay, CountsEveryDivergenceWhenAsked) {
  hostgpu::SetInjectedFaults(static_cast<uint32_t>(hostgpu::Fault::kKonstThreeEighthsOffByOne));
  const tevreplay::ReplayResult r = ReplayInto(hostgpu::ReferenceGpuModule(), 0);
  EXPECT_EQ(r.divergences, 1u);
  EXPECT_EQ(r.copies_diverged, 1u);
  EXPECT_EQ(r.copies, 9u);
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
  EXPECT_EQ(r.copies, 9u);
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
  EXPECT_EQ(r.copies_diverged, 9u);
  EXPECT_EQ(r.interrupts_missing, 8u);
  const auto copy = std::find_if(r.kept.begin(), r.kept.end(), [](const tevreplay::Divergence& d) {
    return d.kind == tevreplay::Divergence::Kind::kCopy;
  });
  ASSERT_NE(copy, r.kept.end());
  EXPECT_EQ(copy->copy_number, 1u);
  EXPECT_EQ(copy->offset, 0u);
  EXPECT_EQ(copy->bytes_differing, 4u * kCopySide * kCopySide);
  // Every byte still holds replay's fill, and the text says the GPU wrote nothing.
  EXPECT_TRUE(copy->untouched);
  const std::vector<std::string> text = tevreplay::DescribeDivergence(*copy);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.at(1), "  the GPU wrote nothing there: every byte still holds what replay put "
                        "there before the copy (the recorded image, inverted)");
  EXPECT_EQ(r.divergences, r.copies_diverged + r.interrupts_missing +
                               r.interrupt_counts_diverged + r.pe_reads_diverged);
}

// A GPU whose copies stop halfway: after its work, the second half of the first copy's
// destination holds again what was there before the work began (replay's fill).
struct HalfCopies {
  uint8_t* memory = nullptr;
  std::vector<uint8_t> before;  // the destination as the work since the last sync found it
};
HalfCopies g_half;
constexpr uint32_t kCopyBytes = 4 * kCopySide * kCopySide;  // RGBA8
void KeepDestinationOnce() {
  if (g_half.before.empty())
    g_half.before.assign(g_half.memory + kCopyDest, g_half.memory + kCopyDest + kCopyBytes);
}
tevtest_gpu_module MakeHalfCopier() {
  tevtest_gpu_module m = *g_inner;
  m.name = "half-copying GPU";
  m.create = [](const tevtest_gpu_host* h) {
    g_half = HalfCopies{h->memory, {}};
    return g_inner->create(h);
  };
  m.write_fifo = [](tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
    KeepDestinationOnce();
    g_inner->write_fifo(gpu, bytes, size);
  };
  m.sync = [](tevtest_gpu* gpu) {
    KeepDestinationOnce();
    g_inner->sync(gpu);
    std::copy(g_half.before.begin() + kCopyBytes / 2, g_half.before.end(),
              g_half.memory + kCopyDest + kCopyBytes / 2);
    g_half.before.clear();
  };
  return m;
}

// Its first copy differs from byte 128 on, each byte the inverse of the recorded one, and the
// text does not say it wrote nothing: it wrote the first half.
TEST_F(Replay, ACopyThatStopsHalfwayIsNotSaidToBeUnwritten) {
  const tevtest_gpu_module half = MakeHalfCopier();
  const tevreplay::ReplayResult r = ReplayInto(&half);
  ASSERT_EQ(r.kept.size(), 1u);
  const tevreplay::Divergence& d = r.kept[0];
  EXPECT_EQ(d.kind, tevreplay::Divergence::Kind::kCopy);
  EXPECT_EQ(d.copy_number, 1u);
  EXPECT_EQ(d.offset, kCopyBytes / 2);
  EXPECT_EQ(d.bytes_differing, kCopyBytes / 2);
  EXPECT_EQ(d.got, static_cast<uint8_t>(~d.expected));
  EXPECT_FALSE(d.untouched);
  for (const std::string& line : tevreplay::DescribeDivergence(d))
    EXPECT_EQ(line.find("wrote nothing"), std::string::npos) << line;
}

// A GPU that keeps the pointer write_fifo was given and reads the bytes only at its sync,
// after the call returned: the bytes were no longer its to read.
struct LateRead {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};
LateRead g_late;
tevtest_gpu_module MakeLateReader() {
  tevtest_gpu_module m = *g_inner;
  m.name = "late-reading GPU";
  m.write_fifo = [](tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
    if (g_late.size != 0) g_inner->write_fifo(gpu, g_late.bytes, g_late.size);
    g_late = {bytes, size};
  };
  m.sync = [](tevtest_gpu* gpu) {
    if (g_late.size != 0) g_inner->write_fifo(gpu, g_late.bytes, g_late.size);
    g_late = {};
    g_inner->sync(gpu);
  };
  return m;
}

TEST_F(Replay, AGpuThatReadsTheBytesAfterWriteFifoReturnedDiverges) {
  const tevtest_gpu_module late = MakeLateReader();
  const tevreplay::ReplayResult r = ReplayInto(&late, 0);
  EXPECT_GT(r.divergences, 0u);
}

// A GPU of its own thread whose raises come 2 ms after the work, when its sync has long
// returned (its thread marks the work done, then raises): replay waits a moment for them.
struct LateRaises {
  tevtest_gpu_host host{};
  std::vector<std::thread> raisers;
};
LateRaises g_late_raises;
tevtest_gpu_module MakeLateRaiser() {
  tevtest_gpu_module m = *g_inner;
  m.name = "late-raising GPU";
  m.create = [](const tevtest_gpu_host* h) {
    g_late_raises.host = *h;
    tevtest_gpu_host deferred = *h;
    deferred.raise_interrupt = [](void*, uint32_t lines) {
      g_late_raises.raisers.emplace_back([lines] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        g_late_raises.host.raise_interrupt(g_late_raises.host.context, lines);
      });
    };
    return g_inner->create(&deferred);
  };
  m.threading = [](const tevtest_gpu*) -> uint32_t { return TEVTEST_GPU_OWN_THREAD; };
  m.destroy = [](tevtest_gpu* gpu) {
    for (std::thread& t : g_late_raises.raisers) t.join();
    g_late_raises.raisers.clear();
    g_inner->destroy(gpu);
  };
  return m;
}

TEST_F(Replay, AnOwnThreadGpuMayRaiseJustAfterItsSyncReturned) {
  const tevtest_gpu_module late = MakeLateRaiser();
  const tevreplay::ReplayResult r = ReplayInto(&late, 0);
  EXPECT_EQ(r.interrupts_missing, 0u);
  EXPECT_EQ(r.divergences, 0u);
  EXPECT_EQ(r.interrupts, 8u);
}

// A GPU of its own thread whose thread outlives destroy, against the rules, and writes into
// main memory afterwards: replay has given its result, and the memory is still there.
std::atomic<uint8_t*> g_outliving_memory{nullptr};
std::atomic<bool> g_outliving_wrote{false};
tevtest_gpu_module MakeOutliving() {
  tevtest_gpu_module m = *g_inner;
  m.name = "outliving GPU";
  m.create = [](const tevtest_gpu_host* h) {
    g_outliving_memory = h->memory;
    return g_inner->create(h);
  };
  m.threading = [](const tevtest_gpu*) -> uint32_t { return TEVTEST_GPU_OWN_THREAD; };
  m.destroy = [](tevtest_gpu* gpu) {
    g_inner->destroy(gpu);
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      g_outliving_memory.load()[kCopyDest] ^= 1;
      g_outliving_wrote = true;
    }).detach();
  };
  return m;
}

TEST_F(Replay, AThreadThatOutlivesDestroyFindsItsMemoryStillThere) {
  const tevtest_gpu_module outliving = MakeOutliving();
  const tevreplay::ReplayResult r = ReplayInto(&outliving, 0);
  EXPECT_EQ(r.divergences, 0u);
  for (int i = 0; i < 2000 && !g_outliving_wrote; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(g_outliving_wrote);  // and the process is still here
}

// A GPU that leaves one texel of each copy wrong: texel (5, 2), off the diagonal, whose red
// byte sits at 64 (the second tile) + 2 x (2 x 4 + 1) + 1 = 83.
uint8_t* g_stained_memory = nullptr;
tevtest_gpu_module MakeStaining() {
  tevtest_gpu_module m = *g_inner;
  m.name = "staining GPU";
  m.create = [](const tevtest_gpu_host* h) {
    g_stained_memory = h->memory;
    return g_inner->create(h);
  };
  m.sync = [](tevtest_gpu* gpu) {
    g_inner->sync(gpu);
    g_stained_memory[kCopyDest + 83] = 0x01;  // no konst fraction
  };
  return m;
}

// Each diverging copy is named by its texel, its own trigger, and its place among the text
// around it (SendKonstText).
TEST_F(Replay, ADivergenceNamesItsTexelTriggerTestAndSubtests) {
  const tevtest_gpu_module staining = MakeStaining();
  const tevreplay::ReplayResult r = ReplayInto(&staining, 0);
  EXPECT_EQ(r.copies_diverged, 8u);
  EXPECT_EQ(r.interrupts_missing, 0u);
  EXPECT_EQ(r.divergences, 8u);
  const char* const kPlaces[8] = {
      " (test 1, before the test's end at 2 subtests)",
      " (test 1, before the test's end at 2 subtests)",
      " (test 2, before subtest 2)",
      " (test 2, before subtest 2)",
      " (test 2, after subtest 2 and \"progress: 100\", before subtest 5)",
      " (test 2, after subtest 2 and \"progress: 100\", before subtest 5)",
      " (test 2, after subtest 2 and \"progress: 100\", before subtest 5)",
      " (test 2, after subtest 5 and \"progress: 100\", before the test's end at 6 subtests)",
  };
  unsigned copies = 0;
  for (const tevreplay::Divergence& d : r.kept) {
    ASSERT_EQ(d.kind, tevreplay::Divergence::Kind::kCopy);
    ASSERT_LT(copies, 8u);
    EXPECT_EQ(tevreplay::DescribePlace(d.place), kPlaces[copies]) << "copy " << copies + 1;
    ++copies;
    EXPECT_EQ(d.copy_number, copies);
    EXPECT_EQ(d.offset, 83u);
    EXPECT_EQ(d.bytes_differing, 1u);
    EXPECT_EQ(d.expected, kFractions[copies - 1]);
    EXPECT_EQ(d.trigger_position, triggers.at(copies - 1));
    const std::string text = tevreplay::DescribeDivergence(d).at(0);
    EXPECT_NE(text.find("the first at byte 83 (texel (5, 2), red): expected"), std::string::npos)
        << text;
  }
  EXPECT_EQ(copies, 8u);
}

// The texel and channel of a byte of an RGBA8 copy 8 texels wide (two 4 x 4 tiles of 64
// bytes a row: 16 alpha-red pairs, then 16 green-blue pairs), worked by hand.
TEST(DivergenceText, NamesTheTexelAndChannelOfEachByte) {
  tevreplay::Divergence d;
  d.kind = tevreplay::Divergence::Kind::kCopy;
  d.length = 256;
  d.registers.bp[0x52] = (12u << 3) | 3u;  // RGBA8, stored rotated
  d.registers.bp[0x4D] = 4;                // a row of tiles is 4 x 32 bytes
  const std::pair<uint32_t, const char*> kBytes[] = {
      {0, "(texel (0, 0), alpha)"},   {3, "(texel (1, 0), red)"},
      {9, "(texel (0, 1), red)"},     {41, "(texel (0, 1), blue)"},
      {114, "(texel (5, 2), green)"}, {140, "(texel (2, 5), alpha)"},
      {255, "(texel (7, 7), blue)"},
  };
  for (const auto& [offset, texel] : kBytes) {
    d.offset = offset;
    const std::string text = tevreplay::DescribeDivergence(d).at(0);
    EXPECT_NE(text.find(std::string("the first at byte ") + std::to_string(offset) + " " + texel),
              std::string::npos)
        << text;
  }
}

// The lines after the first: the registers the stream had loaded there, each as its address
// and content in hex, the TEV stages and orders as many as the gen mode counts (two here).
TEST(DivergenceText, ListsTheRegistersThere) {
  tevreplay::Divergence d;
  d.kind = tevreplay::Divergence::Kind::kInterrupt;
  d.lines = TEVTEST_GPU_LINE_PE_FINISH;
  tevcapture::StreamRegisters& r = d.registers;
  const std::pair<unsigned, uint32_t> kBp[] = {
      {0x00, 0x000410},  // one colour channel, two TEV stages
      {0x43, 0x000041}, {0x40, 0x000017}, {0x41, 0x0004BC}, {0xF3, 0x3F0000},
      {0x49, 0x000401}, {0x4A, 0x00F00F}, {0x4B, 0x012345}, {0x4D, 0x000004}, {0x52, 0x000863},
      {0xC0, 0x00000A}, {0xC1, 0x00000B}, {0xC2, 0x00000C}, {0xC3, 0x00000D},
      {0xC4, 0x00000E},  // stage 2's: not shown
      {0x28, 0x049040}, {0x29, 0x777777},  // stages 2 and 3: not shown
      {0xF6, 0x000010}, {0xFD, 0x00FFFF}};
  for (const auto& [address, content] : kBp) r.bp[address] = content;
  for (unsigned i = 0; i < 8; ++i) r.bp[0xE0 + i] = 1 + i;
  const std::pair<unsigned, uint32_t> kCp[] = {
      {0x50, 0x00002200}, {0x60, 0x00000001}, {0x70, 0x40016009}, {0x80, 0x80000000},
      {0x90, 0x00000002}};
  for (const auto& [address, value] : kCp) r.cp[address] = value;
  r.xf_regs[0x05] = 3;  // XF 0x1005
  r.xf_regs[0x09] = 1;  // XF 0x1009
  const std::vector<std::string> text = tevreplay::DescribeDivergence(d);
  const std::vector<std::string> want = {
      "  BP gen mode 00:000410 (2 TEV stages), PE control 43:000041, z mode 40:000017, blend "
      "41:0004BC, alpha compare F3:3F0000",
      "  BP copy 49:000401 4A:00F00F 4B:012345 4D:000004 52:000863",
      "  BP TEV stages (colour, alpha) C0:00000A C1:00000B C2:00000C C3:00000D",
      "  BP TEV registers E0:000001 E1:000002 E2:000003 E3:000004 E4:000005 E5:000006 E6:000007 "
      "E7:000008",
      "  BP TEV orders 28:049040, konst select F6:000010 F7:000000 F8:000000 F9:000000 FA:000000 "
      "FB:000000 FC:000000 FD:00FFFF",
      "  CP vertex descriptor 50:00002200 60:00000001, format 0 70:40016009 80:80000000 "
      "90:00000002; XF 1005:00000003 1009:00000001"};
  ASSERT_EQ(text.size(), want.size() + 1);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(text[i + 1], want[i]);
}

// A capture of format version 1, written before captures held the program's text: the
// same konst checks, uncompressed.
TEST_F(Replay, AVersion1CaptureStillReplays) {
  const std::string v1 = TEVTEST_BOUNDARY_FIXTURES "/konst_v1.tevcap";
  const tevreplay::ReplayResult agrees = ReplayInto(hostgpu::ReferenceGpuModule(), 1, v1);
  EXPECT_EQ(agrees.error, "");
  EXPECT_EQ(agrees.header.version, 1u);
  EXPECT_EQ(agrees.divergences, 0u);
  EXPECT_EQ(agrees.copies, 8u);
  EXPECT_EQ(agrees.interrupts, 8u);
  EXPECT_EQ(tevreplay::ExitStatus(agrees), 0);

  hostgpu::SetInjectedFaults(static_cast<uint32_t>(hostgpu::Fault::kKonstThreeEighthsOffByOne));
  const tevreplay::ReplayResult differs = ReplayInto(hostgpu::ReferenceGpuModule(), 1, v1);
  ASSERT_EQ(differs.kept.size(), 1u);
  EXPECT_EQ(differs.kept[0].copy_number, 6u);
  EXPECT_FALSE(differs.kept[0].place.known);
  EXPECT_NE(tevreplay::DescribeDivergence(differs.kept[0]).at(0).find("copy 6 differs"),
            std::string::npos);
}

}  // namespace
}  // namespace boundary_test

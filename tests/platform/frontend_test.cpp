// The GPU front end: packet lengths, register state, draws across the end of the ring,
// tokens and PE registers, and bad input.
#include <gccore.h>
#include <gtest/gtest.h>

#include <string>

#include "gpu/frontend/pe_registers.h"
#include "gxtest/cgx.h"
#include "host_test/gpu_test_hooks.h"
#include "host/pe_window.h"
#include "platform_support.h"

namespace {

using platform_test::Bytes;
using platform_test::Feed;
namespace hooks = hostsdk::test;

constexpr uint32_t kRingSize = 256 * 1024;

TEST(FrontEnd, SkipsIndexedLoadsAndDisplayListsByTheirLength) {
  // The skipped payloads hold bytes that would be BP loads if they were decoded.
  platform_test::StartGpu();
  const uint64_t unknown = hooks::ReadGpuCounters().unknown_bytes;
  platform_test::Capture([] {
    Feed({0x20, 0x61, 0xE8, 0x00, 0x00});
    Feed({0x28, 0x61, 0xE8, 0x00, 0x00});
    Feed({0x30, 0x61, 0xE8, 0x00, 0x00});
    Feed({0x38, 0x61, 0xE8, 0x00, 0x00});
    Feed({0x40, 0x61, 0xE8, 0x00, 0x00, 0x61, 0xE8, 0x00, 0x00});
    Feed({0x48});
    CGX_LoadBpReg(0xE9000042);
  });
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE8], 0u);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xE9], 0x42u);
  EXPECT_EQ(hooks::ReadGpuCounters().unknown_bytes, unknown);
}

TEST(FrontEnd, XfLoadsFillMemoryAndRegistersAndIgnoreOtherAddresses) {
  platform_test::Capture([] {
    CGX_BeginLoadXfRegs(0x07FE, 4);  // 0x07FE, 0x07FF in memory; 0x0800, 0x0801 go nowhere
    for (uint32_t v : {11u, 12u, 13u, 14u}) wgPipe->U32 = v;
    CGX_BeginLoadXfRegs(0x1040, 2);
    wgPipe->U32 = 0xAAAA5555;
    wgPipe->U32 = 0x5555AAAA;
    CGX_LoadBpReg(0xEA000001);  // still in step
  });
  const hostgpu::GpuState& s = hooks::GpuRegisters();
  EXPECT_EQ(s.xf_mem[0x7FE], 11u);
  EXPECT_EQ(s.xf_mem[0x7FF], 12u);
  EXPECT_EQ(s.xf_regs[0x40], 0xAAAA5555u);
  EXPECT_EQ(s.xf_regs[0x41], 0x5555AAAAu);
  EXPECT_EQ(s.bp[0xEA], 1u);
}

TEST(FrontEnd, BpMaskLimitsTheNextLoadOnly) {
  platform_test::Capture([] {
    CGX_LoadBpReg(0xEB123456);
    CGX_LoadBpReg(0xFE0000FF);
    CGX_LoadBpReg(0xEBABCDEF);  // only the low byte changes
    CGX_LoadBpReg(0xEC111111);
    CGX_LoadBpReg(0xEC222222);  // mask spent: whole content
  });
  EXPECT_EQ(hooks::GpuRegisters().bp[0xEB], 0x1234EFu);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xEC], 0x222222u);
}

// Vertex format 1: position as three S16, normal as three S8, colour 0 as RGB565 and one
// texture coordinate as two F32: 6 + 3 + 2 + 8 = 19 bytes per vertex.
void SetUpVertexFormat1() {
  CGX_LoadCpReg(0x50, (1u << 9) | (1u << 11) | (1u << 13));
  CGX_LoadCpReg(0x60, 1u);
  CGX_LoadCpReg(0x71, 1u | (3u << 1) | (0u << 9) | (1u << 10) | (0u << 13) | (0u << 14) |
                          (1u << 21) | (4u << 22));
  CGX_LoadCpReg(0x81, 0);
  CGX_LoadCpReg(0x91, 0);
}
constexpr unsigned kStride1 = 19;

// A draw of `count` vertices of format 1 whose bytes are 0x01 (nothing that parses as a
// command boundary by accident), then a BP load that proves the stream stayed in step.
void DrawFormat1(uint16_t count, uint32_t marker) {
  wgPipe->U8 = 0x91;  // triangles, vertex format 1
  wgPipe->U16 = count;
  const Bytes vertices(size_t{count} * kStride1, 0x01);
  Feed(vertices);
  CGX_LoadBpReg(marker);
}

TEST(FrontEnd, DrawIsParsedToItsExactLengthAcrossTheEndOfTheRing) {
  platform_test::StartGpu();
  platform_test::Capture(SetUpVertexFormat1);
  // Place the draw so that its vertices straddle the end of the ring.
  const uint64_t at = platform_test::StreamPosition();
  const uint64_t to_end = kRingSize - at % kRingSize;
  const uint64_t gap = to_end > 100 ? to_end - 100 : to_end + kRingSize - 100;
  const uint64_t draws = hooks::ReadGpuCounters().draws;
  platform_test::Capture([&] {
    Feed(Bytes(gap, 0x00));
    DrawFormat1(30, 0xED000030);  // 3 + 570 bytes: the vertices wrap
  });
  EXPECT_EQ(hooks::ReadGpuCounters().draws, draws + 1);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xED], 0x30u);
}

TEST(FrontEnd, DrawLargerThanTheRingArrivesWhole) {
  platform_test::StartGpu();
  const uint64_t draws = hooks::ReadGpuCounters().draws;
  const Bytes got = platform_test::Capture([] {
    SetUpVertexFormat1();
    DrawFormat1(60000, 0xEE000060);  // 1.1 MiB of vertices
  });
  EXPECT_EQ(got.size(), 5 * 6 + 3 + 60000u * kStride1 + 5);
  EXPECT_EQ(hooks::ReadGpuCounters().draws, draws + 1);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xEE], 0x60u);
}

TEST(FrontEnd, TokensReachThePeTokenRegister) {
  platform_test::Capture([] { CGX_LoadBpReg(0x47001234); });
  EXPECT_EQ(hostsdk::PeRegisterRead(7), 0x1234);
  EXPECT_EQ(hostsdk::PeRegisterRead(5) & 0x0004, 0) << "0x47 raises no token interrupt";

  platform_test::Capture([] { CGX_LoadBpReg(0x4800BEEF); });
  EXPECT_EQ(hostsdk::PeRegisterRead(7), 0xBEEF);
}

TEST(PeRegisters, StatusBitsAreAcknowledgedByWritingOne) {
  hostgpu::PeRegisters pe(nullptr);
  pe.Write(5, 0x0003);
  pe.SignalFinish();
  pe.SignalToken(7, true);
  EXPECT_EQ(pe.Read(5), 0x000F);
  EXPECT_TRUE(pe.LineUp(hostgpu::kIrqPeFinish));
  pe.Write(5, 0x0003);  // writing 0 to the statuses leaves them
  EXPECT_EQ(pe.Read(5), 0x000F);
  pe.Write(5, 0x000B);  // acknowledges finish only
  EXPECT_EQ(pe.Read(5), 0x0007);
  EXPECT_FALSE(pe.LineUp(hostgpu::kIrqPeFinish));
  pe.Write(5, 0x0000);  // disables both, token status stays
  EXPECT_EQ(pe.Read(5), 0x0004);
  EXPECT_FALSE(pe.LineUp(hostgpu::kIrqPeToken));
}

TEST(PeRegisters, EnablingAnInterruptWhoseStatusIsSetRaisesItsLine) {
  std::vector<unsigned> raised;
  hostgpu::PeRegisters pe([&](unsigned irq) { raised.push_back(irq); });
  pe.SignalFinish();  // not enabled: no line
  EXPECT_TRUE(raised.empty());
  pe.Write(5, 0x0002);
  EXPECT_EQ(raised, std::vector<unsigned>{hostgpu::kIrqPeFinish});
}

// --- bad input ---------------------------------------------------------------------------

class UnknownOpcodes : public testing::Test {
 protected:
  void SetUp() override {
    platform_test::StartGpu();
    if (hooks::ReadGpuCounters().unknown_bytes != 0)
      GTEST_SKIP() << "needs a GPU that has seen no unknown opcode yet";
  }
};

TEST_F(UnknownOpcodes, AreReportedWithTheirFifoOffsetSkippedAndTheWaitStillReturns) {
  const uint64_t at = platform_test::StreamPosition();
  const Bytes garbage{0x01, 0x13, 0xFF, 0xC0};
  const uint64_t done = hooks::ReadGpuCounters().draw_dones;
  testing::internal::CaptureStderr();
  Feed(garbage);
  CGX_LoadBpReg(0xEF000099);
  CGX_WaitForGpuToFinish();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(hooks::ReadGpuCounters().unknown_bytes, garbage.size());
  EXPECT_EQ(hooks::ReadGpuCounters().draw_dones, done + 1);
  EXPECT_EQ(hooks::GpuRegisters().bp[0xEF], 0x99u);
  std::string want;
  for (size_t i = 0; i < garbage.size(); ++i) {
    char line[96];
    std::snprintf(line, sizeof(line), "GPU: unknown command 0x%02X at FIFO offset 0x%05llX skipped\n",
                  garbage[i], static_cast<unsigned long long>((at + i) % kRingSize));
    want += line;
  }
  EXPECT_EQ(err, want);
}

TEST_F(UnknownOpcodes, AFloodIsReportedAsCountsOnly) {
  testing::internal::CaptureStderr();
  Feed(Bytes(5000, 0x77));
  CGX_WaitForGpuToFinish();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(hooks::ReadGpuCounters().unknown_bytes, 5000u);
  size_t lines = 0;
  for (char c : err) lines += c == '\n';
  // Eight single reports, one notice, then counts at 16, 32, ..., 4096.
  EXPECT_EQ(lines, 8u + 1u + 9u) << err;
  EXPECT_NE(err.find("GPU: 4096 unknown command bytes skipped so far\n"), std::string::npos) << err;
}

}  // namespace

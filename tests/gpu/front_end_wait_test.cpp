// The front end's waits for data: between packets, or inside a packet whose rest has not
// arrived (which it names by command byte and ring offset), and its end once the FIFO is
// closed. A front end of its own over a small ring, fed whole bursts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/frontend/command_fifo.h"
#include "gpu/frontend/command_processor.h"
#include "gpu/frontend/pe_registers.h"
#include "gpu/pixel_pipeline.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRingSize = 64;  // two bursts

class FrontEndWait : public testing::Test {
 protected:
  FrontEndWait() { processor_.StartThread(); }

  // Sends `stream` (whole bursts) and returns once the front end has taken all of it.
  void Send(const Bytes& stream) {
    ASSERT_EQ(stream.size() % hostgpu::CommandFifo::kBurst, 0u);
    for (size_t at = 0; at < stream.size(); at += hostgpu::CommandFifo::kBurst)
      fifo_.PushBurst(stream.data() + at);
    fifo_.WaitUntilDrained();
  }

  std::optional<hostgpu::CommandProcessor::IncompletePacket> Inside() const {
    return processor_.WaitingInsidePacket();
  }

  std::unique_ptr<uint8_t[]> ring_{new uint8_t[kRingSize]()};
  hostgpu::PeRegisters pe_{[](unsigned) {}};
  hostgpu::CommandFifo fifo_{ring_.get(), kRingSize};
  hostgpu::PixelPipeline pipeline_{[](uint32_t, uint32_t) -> uint8_t* { return nullptr; }};
  hostgpu::CommandProcessor processor_{fifo_, pe_, pipeline_, {}};
};

// `nops` NOPs, then `tail`, 32 bytes in all.
Bytes Burst(size_t nops, const Bytes& tail) {
  Bytes burst(nops, 0x00);
  burst.insert(burst.end(), tail.begin(), tail.end());
  burst.resize(hostgpu::CommandFifo::kBurst, 0x00);
  return burst;
}

struct CutCase {
  const char* name;
  size_t nops;
  Bytes start;  // the packet's first bytes, up to the end of the burst
  uint8_t opcode;
};

class CutPacket : public FrontEndWait, public testing::WithParamInterface<CutCase> {};

TEST_P(CutPacket, IsNamedWhileItsRestIsMissingAndGoneOnceItArrives) {
  const CutCase& c = GetParam();
  ASSERT_EQ(c.nops + c.start.size(), hostgpu::CommandFifo::kBurst);
  Send(Burst(c.nops, c.start));
  const auto inside = Inside();
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->opcode, c.opcode);
  EXPECT_EQ(inside->ring_offset, c.nops);

  // A burst of zeros completes each of these packets (as counts and words of zero, none
  // needs more than 7 more bytes) and ends in NOPs.
  Send(Burst(32, {}));
  EXPECT_FALSE(Inside());
  EXPECT_EQ(processor_.counters().bytes_received.load(), 2u * hostgpu::CommandFifo::kBurst);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, CutPacket,
    testing::Values(CutCase{"BpLoadAfterItsCommandByte", 31, {0x61}, 0x61},
                    CutCase{"BpLoadInItsWord", 29, {0x61, 0xE8, 0x00}, 0x61},
                    CutCase{"CpLoadAfterItsAddress", 30, {0x08, 0x50}, 0x08},
                    CutCase{"XfLoadInItsHeader", 30, {0x10, 0x00}, 0x10},
                    CutCase{"DrawInItsCount", 31, {0x80}, 0x80},
                    CutCase{"DisplayListCall", 27, {0x40, 0x00, 0x00, 0x00, 0x00}, 0x40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontEndWait, BetweenPacketsNothingIsNamed) {
  Send(Burst(27, {0x61, 0xE8, 0x00, 0x00, 0x01}));
  EXPECT_FALSE(Inside());
  EXPECT_EQ(processor_.state().bp[0xE8], 1u);
}

TEST_F(FrontEndWait, TheRingOffsetIsThePacketsPlaceInTheRing) {
  // Two bursts fill the ring once; the third lands at its start again.
  Send(Burst(32, {}));
  Send(Burst(32, {}));
  Send(Burst(20, {0x10, 0x00, 0x03, 0x20, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  const auto inside = Inside();
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->opcode, 0x10);
  EXPECT_EQ(inside->ring_offset, 20u);
}

TEST_F(FrontEndWait, APacketLongerThanTheRingIsWaitedForAcrossIt) {
  // An XF load of 40 words (165 bytes) to addresses that hold nothing: the writer must be
  // able to send all of it through a 64-byte ring.
  Bytes stream = {0x10, 0x00, 0x27, 0x20, 0x00};
  stream.resize(165, 0xAB);
  stream.resize(6 * hostgpu::CommandFifo::kBurst, 0x00);  // NOPs after it
  // 160 of its 165 bytes, then the last 5 and the NOPs.
  Send(Bytes(stream.begin(), stream.begin() + 5 * hostgpu::CommandFifo::kBurst));
  ASSERT_TRUE(Inside());
  EXPECT_EQ(Inside()->ring_offset, 0u);
  Send(Bytes(stream.begin() + 5 * hostgpu::CommandFifo::kBurst, stream.end()));
  EXPECT_FALSE(Inside());
}

TEST_F(FrontEndWait, StopEndsTheThreadInsideAPacket) {
  Send(Burst(31, {0x61}));
  ASSERT_TRUE(Inside());
  processor_.Stop();  // returns only once the GPU thread has ended
  EXPECT_EQ(processor_.counters().bytes_received.load(), hostgpu::CommandFifo::kBurst);
}

TEST_F(FrontEndWait, StopEndsTheThreadBetweenPackets) {
  Send(Burst(32, {}));
  processor_.Stop();
  EXPECT_EQ(processor_.counters().bytes_received.load(), hostgpu::CommandFifo::kBurst);
}

}  // namespace

// The capture's checksum: its arithmetic, every flipped bit of a body found, a flip that
// changes nothing replay compares (or only what it compares after it stopped) replaying as
// damage, and captures of the versions before it replaying unchecked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "capture/capture_checksum.h"
#include "capture/capture_reader.h"
#include "capture/capture_writer.h"
#include "gpu/module/reference_gpu.h"
#include "replay/replay.h"
#include "temp_capture_file.h"

namespace boundary_test {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t ChecksumOf(std::string_view text) {
  tevcapture::BodyChecksum c;
  c.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return c.Value();
}

// The check value every CRC-32 of this kind gives for "123456789", and the empty input's 0.
TEST(BodyChecksum, IsTheCrc32OfEthernetZipAndPng) {
  EXPECT_EQ(ChecksumOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(ChecksumOf(""), 0u);
  tevcapture::BodyChecksum pieces;
  pieces.Add(reinterpret_cast<const uint8_t*>("1234"), 4);
  pieces.Add(reinterpret_cast<const uint8_t*>("56789"), 5);
  EXPECT_EQ(pieces.Value(), 0xCBF43926u);
}

// The definition, one bit at a time: shift the reflected polynomial out of the remainder.
uint32_t BitByBit(const Bytes& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) != 0 ? 0xEDB88320u : 0u);
  }
  return ~c;
}

// Eight bytes at a time and the rest one by one: every length, and every way of cutting it
// in two, gives the definition's value.
TEST(BodyChecksum, EveryLengthAndEveryCutGiveTheDefinitionsValue) {
  Bytes bytes(70);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const Bytes head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const uint32_t want = BitByBit(head);
    for (size_t cut = 0; cut <= length; ++cut) {
      tevcapture::BodyChecksum c;
      c.Add(head.data(), cut);
      c.Add(head.data() + cut, length - cut);
      ASSERT_EQ(c.Value(), want) << "length " << length << ", cut at " << cut;
    }
  }
}

class Checksummed : public TempCaptureFile {
 protected:
  Checksummed() : TempCaptureFile("checksum") {}

  // A plain capture that the reference GPU replays clean: its name, some text, the FIFO block,
  // a few NOP bursts, a PE write and a read of the token register, which reads 0 after create.
  void WriteSmallCapture() {
    tevcapture::CaptureHeader h;
    h.memory_size = 1u << 20;
    tevcapture::CaptureWriter w(path, h);
    w.GpuName("reference GPU");
    w.ConsoleText("Hello world!\n");
    w.FifoBlock(0x00080000, 0x10000);
    const Bytes nops(96, 0x00);
    w.Fifo(nops.data(), nops.size());
    w.PeWrite(TEVTEST_PE_INTERRUPT_CONTROL, 0x000F);
    w.PeRead(TEVTEST_PE_TOKEN, 0);
    w.Finish();
    ASSERT_TRUE(w.ok()) << w.error();
  }

  // Reads every record; whether the reader found the file whole and checked.
  bool ReadsCleanAndChecked() const {
    tevcapture::CaptureReader r(path);
    tevcapture::Record rec;
    while (r.Next(rec)) {
    }
    return r.ok() && !r.truncated() && r.checked();
  }

  tevreplay::ReplayResult ReplayIt() const {
    return tevreplay::Replay(path, hostgpu::ReferenceGpuModule(), tevreplay::ReplayOptions{});
  }
};

TEST_F(Checksummed, TheWrittenCaptureReadsCheckedAndReplaysClean) {
  WriteSmallCapture();
  EXPECT_TRUE(ReadsCleanAndChecked());
  const tevreplay::ReplayResult r = ReplayIt();
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.checked);
  EXPECT_EQ(r.pe_reads, 1u);
  EXPECT_EQ(r.divergences, 0u);
  EXPECT_EQ(tevreplay::ExitStatus(r), 0);
}

// Not one flip of any bit after the header leaves the file reading whole and checked.
TEST_F(Checksummed, EveryFlippedBitOfTheBodyIsFound) {
  WriteSmallCapture();
  const Bytes whole = FileBytes();
  ASSERT_GT(whole.size(), 32u);
  for (size_t at = 32; at < whole.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes flipped = whole;
      flipped[at] ^= static_cast<uint8_t>(1u << bit);
      WriteFile(flipped);
      ASSERT_FALSE(ReadsCleanAndChecked()) << "byte " << at << ", bit " << bit;
    }
  }
}

// Bits that nothing replay compares depends on: the recorded GPU's name and the program's
// text. Without the checksum such a capture replays clean.
TEST_F(Checksummed, AFlippedBitThatReplayDoesNotCompareIsDamage) {
  WriteSmallCapture();
  const Bytes whole = FileBytes();
  for (const std::string_view inside : {std::string_view("reference GPU"), std::string_view("Hello")}) {
    const auto at = std::search(whole.begin(), whole.end(), inside.begin(), inside.end());
    ASSERT_NE(at, whole.end()) << inside;
    Bytes flipped = whole;
    flipped[static_cast<size_t>(at - whole.begin()) + 1] ^= 0x01;
    WriteFile(flipped);
    const tevreplay::ReplayResult r = ReplayIt();
    EXPECT_EQ(r.divergences, 0u) << inside;
    EXPECT_EQ(tevreplay::ExitStatus(r), 2) << inside;
    EXPECT_NE(r.error.find("damaged capture, record 7: the end record's checksum"), std::string::npos)
        << inside << ": " << r.error;
  }
}

// A flip in the value of the PE read: the GPU seems to diverge there, and replay stops; the
// rest of the file is read all the same, and the damage is what it says.
TEST_F(Checksummed, ADivergenceThatDamageMadeIsDamage) {
  WriteSmallCapture();
  Bytes flipped = FileBytes();
  // The read's value, low byte first, stands just before the end record (1 + 24 + 4 bytes).
  flipped[flipped.size() - 29 - 2] ^= 0x01;
  WriteFile(flipped);
  const tevreplay::ReplayResult r = ReplayIt();
  EXPECT_EQ(r.pe_reads_diverged, 1u);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(tevreplay::ExitStatus(r), 2);
  EXPECT_NE(r.error.find("the end record's checksum"), std::string::npos) << r.error;
}

// The same capture as format version 2 (no checksum field): it replays, unchecked.
TEST_F(Checksummed, AVersion2CaptureReplaysUnchecked) {
  WriteSmallCapture();
  Bytes v2 = FileBytes();
  v2[8] = 2;
  v2.resize(v2.size() - 4);
  WriteFile(v2);
  const tevreplay::ReplayResult r = ReplayIt();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.header.version, 2u);
  EXPECT_FALSE(r.checked);
  EXPECT_EQ(r.pe_reads, 1u);
  EXPECT_EQ(tevreplay::ExitStatus(r), 0);
}

}  // namespace
}  // namespace boundary_test

// Captures made by hand to be hostile: each is refused as damaged with one line and status 2,
// or replayed as far as it goes with status 3, never with an abort or an allocation of what
// the file only claims to hold. The header's fields are checked byte by byte, and a zstd
// bomb of FIFO records is replayed without keeping them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "capture/capture_writer.h"
#include "gpu/module/reference_gpu.h"
#include "replay/replay.h"

namespace boundary_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHostileMemory = 16u << 20;

// A capture's bytes, little-endian, as capture_format.h lays them out.
struct Capture {
  Bytes bytes;
  explicit Capture(uint16_t version = 2, uint32_t memory = kHostileMemory) {
    Put(std::string_view("TEVTCAP\x1A", 8));
    U16(version).U16(32).U32(0).U32(memory).U32(1).U32(0).U32(0);
  }
  Capture& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Capture& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Capture& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Capture& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
  Capture& Put(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Capture& Fill(size_t n, uint8_t v) {
    bytes.insert(bytes.end(), n, v);
    return *this;
  }
  // A copy record of `length` bytes of `v` at `physical`, as runs and a tail.
  Capture& Copy(uint32_t physical, uint32_t length, uint8_t v) {
    U8(0x06).U32(physical).U32(length).U32(length >= 64 ? 1 : 0);
    if (length >= 64) U32(length / 64).Fill(64, v);
    return Fill(length % 64, v);
  }
  Capture& End(uint64_t stream, uint64_t copies, uint64_t interrupts) {
    return U8(0x7F).U64(stream).U64(copies).U64(interrupts);
  }
};

std::string HostilePath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("tevtest_hostile_" + std::to_string(getpid()) + "_" + name))
      .string();
}

void WriteHostile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

tevreplay::ReplayResult ReplayFile(const std::string& path) {
  tevreplay::ReplayOptions options;
  options.max_divergences = 0;
  return tevreplay::Replay(path, hostgpu::ReferenceGpuModule(), options);
}

struct HostileCase {
  const char* name;
  std::function<Capture()> make;
  int status;
  const char* message;  // a part of the error line (status 2)
  size_t cut = 0;       // bytes cut off the end
};

const HostileCase kCases[] = {
    {"CopyOf4GiBIn45Bytes",
     [] { return Capture().U8(0x06).U32(0).U32(0xFFFFFFFF).U32(0); }, 2,
     "damaged capture, record 1: copy of 4294967295 bytes at 0x0, longer than any EFB copy"},
    {"CopyWhoseRunCountIsEveryBlockOfTheCopy",
     [] { return Capture().U8(0x06).U32(0).U32(8u << 20).U32(1u << 17); }, 3, ""},
    {"CopyWhoseRunCoversMoreThanTheCopy",
     [] { return Capture().U8(0x06).U32(0).U32(128).U32(2).U32(0xFFFFFFFF).Fill(64, 0xAA); }, 2,
     "record 1: copy of 128 bytes at 0x0 whose runs cover more than the copy"},
    {"CopyWhoseRunsCoverLessThanTheCopy",
     [] { return Capture().U8(0x06).U32(0).U32(192).U32(1).U32(2).Fill(64, 0xAA).End(0, 1, 0); },
     2, "record 1: copy of 192 bytes at 0x0 whose runs do not cover the copy"},
    {"CopyWithMoreRunsThanBlocks",
     [] { return Capture().U8(0x06).U32(0).U32(128).U32(3); }, 2, "record 1: copy of 128 bytes at 0x0 in 3 runs"},
    {"CopyOutsideMemory",
     [] { return Capture().Copy(kHostileMemory - 64, 128, 0xAA).End(0, 1, 0); }, 2,
     "record 1: copy of 128 bytes at 0xFFFFC0 lies outside the 0x1000000 bytes of main memory"},
    {"CopyWrappingAroundTheAddressSpace",
     [] { return Capture().Copy(0xFFFFFFC0, 128, 0xAA).End(0, 1, 0); }, 2,
     "copy of 128 bytes at 0xFFFFFFC0 lies outside"},
    {"EmptyCopyOutsideMemory",  // what the recorder writes for a copy beyond memory
     [] { return Capture().Copy(0x7FFFFFE0, 0, 0).End(0, 1, 0); }, 0, ""},
    {"CopyCutShort", [] { return Capture().Copy(0, 4096, 0xAA).End(0, 1, 0); }, 3, "", 40},
    {"FifoBlockOutsideMemory",
     [] { return Capture().U8(0x02).U32(kHostileMemory).U32(0x10000).End(0, 0, 0); }, 2,
     "record 1: FIFO block 0x1000000 + 0x10000 lies outside the 0x1000000 bytes of main memory"},
    {"FifoBlockReachingPastMemory",
     [] { return Capture().U8(0x02).U32(kHostileMemory - 0x8000).U32(0x10000).End(0, 0, 0); }, 2,
     "lies outside"},
    {"FifoBlockSmallerThanABurst",
     [] { return Capture().U8(0x02).U32(0x100000).U32(16).End(0, 0, 0); }, 2,
     "FIFO block 0x100000 + 0x10 is not whole 32-byte bursts"},
    {"FifoBlockOffABurst",
     [] { return Capture().U8(0x02).U32(0x100004).U32(0x10000).End(0, 0, 0); }, 2,
     "is not whole 32-byte bursts"},
    {"SecondFifoBlock",
     [] {
       return Capture().U8(0x02).U32(0x100000).U32(0x10000).U8(0x02).U32(0x200000).U32(0x10000);
     },
     2, "record 2: a second FIFO block 0x200000 + 0x10000"},
    {"FifoRecordLongerThanAnyWritten",
     [] { return Capture().U8(0x01).U32(0x10001).Fill(0x10001, 0); }, 2,
     "FIFO record of 65537 bytes"},
    {"FifoRecordCutShort", [] { return Capture().U8(0x01).U32(0x10000).Fill(100, 0); }, 3, ""},
    {"UnknownRecordKind", [] { return Capture().U8(0x33); }, 2, "record 1: unknown record kind 51"},
    {"ConsoleTextInAVersion1Capture",
     [] { return Capture(1).U8(0x08).U16(3).Put("hi\n"); }, 2, "console text in a version 1 capture"},
    {"TotalsThatDoNotMatch", [] { return Capture().End(5, 0, 0); }, 2,
     "the totals of its end record do not match its records"},
    {"NoRecordsAtAll", [] { return Capture(); }, 3, ""},
    {"MemoryOfZeroBytes", [] { return Capture(2, 0); }, 2, "main memory of 0x0 bytes"},
    {"MemoryOfPartOfAMiB", [] { return Capture(2, kHostileMemory + 4096); }, 2, "main memory of 0x1001000 bytes"},
    {"MemoryLargerThanReplayTakes", [] { return Capture(2, 0xFFF00000); }, 2,
     "main memory of 0xFFF00000 bytes"},
    {"FormatVersion0", [] { return Capture(0); }, 2, "a capture of format version 0"},
};

class Hostile : public testing::TestWithParam<HostileCase> {
 protected:
  std::string path = HostilePath("case.tevcap");
  void TearDown() override { std::filesystem::remove(path); }
};

TEST_P(Hostile, IsRefusedOrReplayedAsFarAsItGoes) {
  const HostileCase& c = GetParam();
  Capture capture = c.make();
  capture.bytes.resize(capture.bytes.size() - c.cut);
  WriteHostile(path, capture.bytes);
  const tevreplay::ReplayResult r = ReplayFile(path);
  EXPECT_EQ(tevreplay::ExitStatus(r), c.status) << r.error;
  if (c.status == 2) {
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  } else {
    EXPECT_EQ(r.error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& i) { return i.param.name; });

// Bytes 16 to 31 of the header: the memory size, the threading and zero; each byte inverted
// gives a header outside the format.
class FlippedHeader : public testing::TestWithParam<unsigned> {
 protected:
  std::string path = HostilePath("header.tevcap");
  void TearDown() override { std::filesystem::remove(path); }
};

TEST_P(FlippedHeader, IsRefusedAsDamaged) {
  Capture capture;
  capture.End(0, 0, 0);
  WriteHostile(path, capture.bytes);
  ASSERT_EQ(tevreplay::ExitStatus(ReplayFile(path)), 0);
  capture.bytes[GetParam()] ^= 0xFF;
  WriteHostile(path, capture.bytes);
  const tevreplay::ReplayResult r = ReplayFile(path);
  EXPECT_EQ(tevreplay::ExitStatus(r), 2);
  EXPECT_FALSE(r.opened);
  EXPECT_NE(r.error.find("damaged header"), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Bytes16To31, FlippedHeader, testing::Range(16u, 32u),
                         [](const testing::TestParamInfo<unsigned>& i) {
                           return "Byte" + std::to_string(i.param);
                         });

TEST(HostileFile, ADirectoryIsRefusedWithTheReason) {
  const tevreplay::ReplayResult r = ReplayFile(std::filesystem::temp_directory_path().string());
  EXPECT_EQ(tevreplay::ExitStatus(r), 2);
  EXPECT_NE(r.error.find("is not a regular file"), std::string::npos) << r.error;
}

// Under the sanitizers freed memory is held back (quarantine, shadow): the peak says little.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsMeaningful = false;
#else
constexpr bool kPeakIsMeaningful = true;
#endif

long PeakKibibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// 128 MiB of FIFO records (NOPs, no copy) in a few KiB: replay keeps none of them. Peak
// memory is a coarse bound here; bench/capture/replay_bomb.sh measures it.
TEST(HostileFile, AZstdBombOfFifoRecordsReplaysWithoutKeepingThem) {
  if (!tevcapture::CaptureCompressionAvailable()) GTEST_SKIP() << "no zstd here";
  const std::string path = HostilePath("bomb.tevcap");
  constexpr uint64_t kStream = uint64_t{128} << 20;
  {
    tevcapture::CaptureHeader header;
    header.flags = tevcapture::kFlagZstd;
    header.memory_size = kHostileMemory;
    tevcapture::CaptureWriter w(path, header);
    const Bytes nops(1 << 20, 0x00);
    for (uint64_t at = 0; at < kStream; at += nops.size()) w.Fifo(nops.data(), nops.size());
    w.Finish();
    ASSERT_TRUE(w.ok()) << w.error();
  }
  EXPECT_LT(std::filesystem::file_size(path), 64u << 10);
  const long before = PeakKibibytes();
  const tevreplay::ReplayResult r = ReplayFile(path);
  const long grown_mib = (PeakKibibytes() - before) / 1024;
  std::filesystem::remove(path);
  EXPECT_EQ(tevreplay::ExitStatus(r), 0) << r.error;
  EXPECT_EQ(r.stream_bytes, kStream);
  // A replay that kept its records would grow by the stream's 128 MiB.
  if (kPeakIsMeaningful) {
    EXPECT_LT(grown_mib, 48) << "the peak grew by " << grown_mib << " MiB";
  }
}

}  // namespace
}  // namespace boundary_test

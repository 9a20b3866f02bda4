// The capture file: its documented byte layout, every record kind through writer and reader
// (with and without zstd), the run encoding of copies, and files that are not captures or
// were cut short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "capture/capture_reader.h"
#include "capture/capture_writer.h"
#include "temp_capture_file.h"

namespace boundary_test {
namespace {

using tevcapture::CaptureHeader;
using tevcapture::CaptureReader;
using tevcapture::CaptureWriter;
using tevcapture::Record;
using tevcapture::RecordKind;
using Bytes = std::vector<uint8_t>;

class CaptureFile : public TempCaptureFile {
 protected:
  CaptureFile() : TempCaptureFile("capture") {}
};

// Sets the header fields the tests vary or read back. The flags choose plain or zstd, and
// 0x01000000 is 16 MiB, large enough to hold the FIFO block and the copies written below.
CaptureHeader Header(bool zstd) {
  CaptureHeader h;
  h.flags = zstd ? tevcapture::kFlagZstd : 0;
  h.memory_size = 0x01000000;
  h.threading = 1;
  return h;
}

// Compares the whole file byte by byte, so a change to a field's width, order or byte order shows
// here even if writer and reader change together and still agree.
TEST_F(CaptureFile, LayoutOfAnUncompressedFile) {
  {
    CaptureWriter w(path, Header(false));
    ASSERT_TRUE(w.ok()) << w.error();
    const uint8_t fifo[3] = {0x61, 0x45, 0x00};
    // Two calls must give one record: the writer holds FIFO bytes back until something else is
    // written, so the length field below says 3, not 2 and then 1.
    w.Fifo(fifo, 2);
    w.Fifo(fifo + 2, 1);  // joined with the two before
    w.PeWrite(5, 0x000F);
    w.Finish();
  }
  // The checksum covers 8 FIFO bytes, 4 PE write bytes and the end record's kind and three totals
  // (1 + 24), which makes 37. The header and the checksum itself stay out of it.
  const Bytes want = {
      'T', 'E', 'V', 'T', 'C', 'A', 'P', 0x1A,  // magic
      0x03, 0x00, 0x20, 0x00,                   // version 3, header size 32
      0x00, 0x00, 0x00, 0x00,                   // flags
      0x00, 0x00, 0x00, 0x01,                   // 16 MiB of memory
      0x01, 0x00, 0x00, 0x00,                   // own thread
      0, 0, 0, 0, 0, 0, 0, 0,                   // zero
      0x01, 0x03, 0x00, 0x00, 0x00, 0x61, 0x45, 0x00,  // FIFO, 3 bytes
      0x04, 0x05, 0x0F, 0x00,                          // PE write 5 = 0x000F
      0x7F, 3, 0, 0, 0, 0, 0, 0, 0,                    // end: 3 stream bytes,
      0, 0, 0, 0, 0, 0, 0, 0,                          // no copies,
      0, 0, 0, 0, 0, 0, 0, 0,                          // no interrupts,
      0xC6, 0xCC, 0xA6, 0xED,                          // the CRC-32 of the 37 body bytes above
  };
  EXPECT_EQ(FileBytes(), want);
}

TEST_F(CaptureFile, AUniformCopyIsOneRun) {
  // 40000 is 625 blocks of 64 bytes exactly, so the tail is empty. One more byte would add a tail
  // and change the size expected below.
  const Bytes image(40000, 0x5A);
  {
    CaptureWriter w(path, Header(false));
    w.Copy(0x00123400, image.data(), 40000);
    w.Finish();
  }
  const Bytes file = FileBytes();
  // Header, then kind, address, length, one run (count 625 and the block), no tail, end.
  ASSERT_EQ(file.size(), 32u + 13u + 68u + 29u);
  // Takes the 17 bytes after the header: kind (1), address (4), length (4), number of runs (4) and
  // the first run's count (4). 625 is 0x0271, stored as 71 02 00 00. The block's own bytes are
  // covered by the size check alone.
  const Bytes head(file.begin() + 32, file.begin() + 49);
  const Bytes want = {0x06, 0x00, 0x34, 0x12, 0x00, 0x40, 0x9C, 0x00, 0x00,
                      0x01, 0x00, 0x00, 0x00, 0x71, 0x02, 0x00, 0x00};
  EXPECT_EQ(head, want);
}

// The order here is the order RoundTrips reads back, so the two must change together. 100000 FIFO
// bytes exceed one 64 KiB record and force a split, and the PE read straight after them ends the
// reader's FIFO loop.
void WriteEveryKind(CaptureWriter& w, const Bytes& copy) {
  Bytes fifo(100000);
  for (size_t i = 0; i < fifo.size(); ++i) fifo[i] = static_cast<uint8_t>(i * 7);
  w.GpuName("test GPU");
  w.ConsoleText("Hello world!\n");
  w.FifoBlock(0x00200000, 0x40000);
  w.Fifo(fifo.data(), fifo.size());
  w.PeRead(5, 0x000B);
  w.Interrupt(2);
  w.PeWrite(7, 0x1234);
  w.Copy(0x00300000, copy.data(), static_cast<uint32_t>(copy.size()));
  w.Finish();
}

class EveryKind : public CaptureFile, public testing::WithParamInterface<bool> {};

TEST_P(EveryKind, RoundTrips) {
  if (GetParam() && !tevcapture::CaptureCompressionAvailable()) GTEST_SKIP() << "no zstd here";
  Bytes copy(64 * 5 + 36);
  // Bytes below 192 repeat with period 64, making blocks 0 to 2 equal. Block 3 holds 192 to 255.
  // Block 4 starts at 256, which wraps to 0, so it equals block 0 again but must still get its own
  // run: only neighbouring blocks are joined.
  for (size_t i = 0; i < copy.size(); ++i) copy[i] = static_cast<uint8_t>(i < 192 ? i % 64 : i);
  {
    CaptureWriter w(path, Header(GetParam()));
    WriteEveryKind(w, copy);
    ASSERT_TRUE(w.ok()) << w.error();
  }
  CaptureReader r(path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.header().flags, GetParam() ? tevcapture::kFlagZstd : 0u);
  EXPECT_EQ(r.header().memory_size, 0x01000000u);
  EXPECT_EQ(r.header().threading, 1u);

  Record rec;
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.kind, RecordKind::kGpuName);
  EXPECT_EQ(rec.name, "test GPU");
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.kind, RecordKind::kConsoleText);
  EXPECT_EQ(rec.text, "Hello world!\n");
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.kind, RecordKind::kFifoBlock);
  EXPECT_EQ(rec.base, 0x00200000u);
  EXPECT_EQ(rec.size, 0x40000u);
  // The loop gathers the split FIFO records and stops at the first record of another kind, which
  // stays in rec. The PE read is therefore checked below without another call to Next.
  Bytes fifo;
  while (r.Next(rec) && rec.kind == RecordKind::kFifo) fifo.insert(fifo.end(), rec.fifo.begin(), rec.fifo.end());
  ASSERT_EQ(fifo.size(), 100000u);  // in records of at most 64 KiB
  EXPECT_EQ(fifo[99999], static_cast<uint8_t>(99999 * 7));
  EXPECT_EQ(rec.kind, RecordKind::kPeRead);
  EXPECT_EQ(rec.index, 5);
  EXPECT_EQ(rec.value, 0x000B);
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.kind, RecordKind::kInterrupt);
  EXPECT_EQ(rec.lines, 2);
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.kind, RecordKind::kPeWrite);
  EXPECT_EQ(rec.index, 7);
  EXPECT_EQ(rec.value, 0x1234);
  ASSERT_TRUE(r.Next(rec));
  ASSERT_EQ(rec.kind, RecordKind::kCopy);
  EXPECT_EQ(rec.copy.physical, 0x00300000u);
  ASSERT_EQ(rec.copy.length, copy.size());
  // Blocks 0-2 repeat, 3 and 4 differ: three runs and a tail of 36 bytes.
  ASSERT_EQ(rec.copy.runs.size(), 3u);
  EXPECT_EQ(rec.copy.runs[0].count, 3u);
  EXPECT_EQ(rec.copy.tail.size(), 36u);
  for (uint32_t i = 0; i < copy.size(); ++i) ASSERT_EQ(rec.copy.At(i), copy[i]) << i;
  // The copy's length, one past the last index, means that no byte differs.
  EXPECT_EQ(rec.copy.FirstDifference(copy.data()), copy.size());
  Bytes changed = copy;
  // Byte 300 lies in block 4, the third run: the first two runs cover 3 * 64 + 64 = 256 bytes, and
  // the difference is 44 bytes further on. The search must add up run lengths to report 300.
  changed[300] ^= 1;
  EXPECT_EQ(rec.copy.FirstDifference(changed.data()), 300u);
  Bytes inverted(copy.size());
  rec.copy.WriteTo(inverted.data(), true);
  for (size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(inverted[i], static_cast<uint8_t>(~copy[i]));
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.kind, RecordKind::kEnd);
  // The total counts bytes, not records, so the split into several FIFO records leaves it at
  // 100000.
  EXPECT_EQ(rec.total_stream_bytes, 100000u);
  EXPECT_EQ(rec.total_copies, 1u);
  EXPECT_EQ(rec.total_interrupts, 1u);
  // After the end record Next gives nothing more, and the reader reports neither a cut nor an
  // error. The three checks together tell a whole file from a short or damaged one.
  EXPECT_FALSE(r.Next(rec));
  EXPECT_FALSE(r.truncated());
  EXPECT_TRUE(r.ok());
}

INSTANTIATE_TEST_SUITE_P(Compression, EveryKind, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("Zstd") : std::string("Plain");
                         });

TEST_F(CaptureFile, ConsoleTextStandsBetweenTheFifoBytesAroundIt) {
  // The length field of a text record has two bytes, so 70000 characters need two records, of
  // 65535 and 4465.
  const std::string long_text(70000, 'x');
  {
    CaptureWriter w(path, Header(false));
    const uint8_t nop = 0x00;
    w.Fifo(&nop, 1);
    w.ConsoleText("Test 1 passed (2 subtests)\n");
    w.Fifo(&nop, 1);
    w.ConsoleText(long_text);  // in records of at most 65535 bytes
    w.Finish();
  }
  const Bytes file = FileBytes();
  const Bytes want = {0x01, 0x01, 0x00, 0x00, 0x00, 0x00,  // FIFO, 1 byte
                      0x08, 0x1B, 0x00};                   // console text, 27 bytes
  ASSERT_GT(file.size(), 32u + want.size());
  EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 32 + static_cast<std::ptrdiff_t>(want.size())), want);
  CaptureReader r(path);
  Record rec;
  std::vector<RecordKind> kinds;
  std::string text;
  while (r.Next(rec)) {
    kinds.push_back(rec.kind);
    if (rec.kind == RecordKind::kConsoleText) text += rec.text;
  }
  // The text keeps the two single FIFO bytes apart. Were they joined as in the layout test, the
  // text's place in the stream would be lost and one kFifo would be missing here.
  const std::vector<RecordKind> want_kinds = {RecordKind::kFifo, RecordKind::kConsoleText,
                                              RecordKind::kFifo, RecordKind::kConsoleText,
                                              RecordKind::kConsoleText, RecordKind::kEnd};
  EXPECT_EQ(kinds, want_kinds);
  EXPECT_EQ(text, "Test 1 passed (2 subtests)\n" + long_text);
}

TEST_F(CaptureFile, ZstdMakesRepetitiveStreamsSmall) {
  if (!tevcapture::CaptureCompressionAvailable()) GTEST_SKIP() << "no zstd here";
  Bytes fifo;
  for (int i = 0; i < 20000; ++i)
    for (uint8_t b : {0x61, 0xC0, 0x08, 0xFF, 0xFE, 0x00, 0x00}) fifo.push_back(b);
  {
    CaptureWriter w(path, Header(true));
    w.Fifo(fifo.data(), fifo.size());
    w.Finish();
  }
  // The input is 20000 * 7 = 140000 bytes, so the whole file, header and end record included, must
  // stay under 7000.
  EXPECT_LT(FileBytes().size(), fifo.size() / 20);
}

TEST_F(CaptureFile, AFileCutShortGivesWhatItHolds) {
  {
    CaptureWriter w(path, Header(false));
    w.PeWrite(5, 0x000F);
    w.PeRead(5, 0x000F);
    w.Finish();
  }
  const Bytes file = FileBytes();
  ASSERT_EQ(file.size(), 32u + 4u + 4u + 29u);
  // Of the end record's 29 bytes 9 remain, its kind and the first total, so the reader recognises
  // the record but cannot complete it.
  WriteFile(Bytes(file.begin(), file.end() - 20));  // cut inside the end record
  CaptureReader r(path);
  Record rec;
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.kind, RecordKind::kPeWrite);
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.kind, RecordKind::kPeRead);
  EXPECT_FALSE(r.Next(rec));
  // A cut is not an error: ok() stays true and the records before the cut remain usable, while
  // truncated() tells that the end is lacking.
  EXPECT_TRUE(r.truncated());
  EXPECT_TRUE(r.ok());
}

// A capture's file cut inside its header is named as such, not as some other file.
TEST_F(CaptureFile, AFileCutInsideTheHeaderIsSaidToBeCutShort) {
  {
    CaptureWriter w(path, Header(false));
    w.Finish();
  }
  const Bytes whole = FileBytes();
  // The magic alone, a cut in the middle, and one byte short of a full header. The magic is whole
  // in all three, which is what lets the reader name the file as a capture.
  for (size_t kept : {size_t{8}, size_t{20}, size_t{31}}) {
    WriteFile(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)));
    CaptureReader r(path);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error().find("is a tevtest capture cut short inside its 32-byte header (" +
                             std::to_string(kept) + " bytes)"),
              std::string::npos)
        << r.error();
  }
  WriteFile(Bytes(whole.begin(), whole.begin() + 7));  // not even the magic
  EXPECT_NE(CaptureReader(path).error().find("is not a tevtest capture"), std::string::npos);
}

TEST_F(CaptureFile, OtherFilesAreRefusedWithTheReason) {
  WriteFile(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'p', 't', 'u', 'r', 'e'});
  CaptureReader not_capture(path);
  EXPECT_FALSE(not_capture.ok());
  EXPECT_NE(not_capture.error().find("is not a tevtest capture"), std::string::npos);

  {
    CaptureWriter w(path, Header(false));
    w.Finish();
  }
  Bytes file = FileBytes();
  // Byte 8, just after the magic, is the low byte of the version. The rest of the file stays as
  // written, so the refusal can only come from the version.
  file[8] = 4;  // format version 4
  WriteFile(file);
  CaptureReader later(path);
  EXPECT_FALSE(later.ok());
  EXPECT_NE(later.error().find("format version 4"), std::string::npos) << later.error();

  CaptureReader missing(path + ".missing");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
}

TEST_F(CaptureFile, AnUnknownRecordKindIsDamage) {
  {
    CaptureWriter w(path, Header(false));
    w.Finish();
  }
  Bytes file = FileBytes();
  // With no records written, the end record follows the 32-byte header directly. 0x33 is 51, the
  // decimal number the message gives.
  file[32] = 0x33;  // the end record's kind byte
  WriteFile(file);
  CaptureReader r(path);
  Record rec;
  EXPECT_FALSE(r.Next(rec));
  // Unlike a cut file, an unknown kind makes ok() false: without knowing the kind, the reader
  // cannot tell where the next record starts.
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error().find("unknown record kind 51"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace boundary_test

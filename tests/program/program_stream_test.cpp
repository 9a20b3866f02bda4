// The program's whole command stream, word for word, and its allocations, from a short run of
// the built program (the random phase ends after its first iteration).
#include <algorithm>

#include <gtest/gtest.h>
#include <gccore.h>
#include <malloc.h>

#include <host_test/gpu_test_hooks.h>

#include "program_recording.h"
#include "program_tables.h"

namespace {

using namespace program_test;
namespace hooks = hostsdk::test;

constexpr size_t kFifoSize = 262144;
constexpr size_t kTestBufferSize = 1351680;  // 640 x 528 texels of RGBA8

// What the stand-in's GX_Init sends: its own default state, not the program's. GX_Init runs
// here once; the bytes it leaves in the write-gather buffer are pushed out with NOPs, and its
// own bytes are the first ones recorded, as many as it wrote.
Bytes GxInitBlock()
{
  hooks::StartFifoTap();
  void* fifo = memalign(32, kFifoSize);
  std::fill_n(static_cast<uint8_t*>(fifo), kFifoSize, 0);
  GX_Init(fifo, kFifoSize);
  const size_t left_in_pipe = hooks::PipeBytesPending();
  hooks::WaitForGpuIdle();
  Bytes bytes = hooks::TakeFifoTap();
  const size_t written = bytes.size() + left_in_pipe;
  const uint8_t nops[32] = {};
  hooks::FeedPipe(nops, sizeof nops);
  hooks::WaitForGpuIdle();
  const Bytes rest = hooks::TakeFifoTap();
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  bytes.resize(written);
  return bytes;
}

TEST(ProgramStream, EveryWordIsTheTablesWordInTheTablesOrder)
{
  const ProgramRecording run = RecordRun(TEVTEST_PROGRAM);
  ASSERT_EQ(run.problem, "");
  ASSERT_GE(run.allocations.size(), 2u) << "no test buffer allocated";

  const Bytes gx_init = GxInitBlock();
  ASSERT_GE(run.fifo.size(), gx_init.size()) << "the record is shorter than GX_Init's block";
  const auto differ = std::mismatch(gx_init.begin(), gx_init.end(), run.fifo.begin());
  ASSERT_EQ(differ.first, gx_init.end())
      << "the record does not start with GX_Init's own block: byte "
      << (differ.first - gx_init.begin()) << " differs";

  const Bytes program(run.fifo.begin() + static_cast<long>(gx_init.size()), run.fifo.end());
  const Table table = ProgramTable(CopyAddressWord(run.allocations[1].physical), gx_init.size());
  const std::string mismatch = CompareWithTable(SplitWords(program), table);
  EXPECT_TRUE(mismatch.empty()) << "(bytes counted from the end of GX_Init's block)\n" << mismatch;
}

TEST(ProgramStream, AllocatesTheFifoThenTheTestBuffer)
{
  const ProgramRecording run = RecordRun(TEVTEST_PROGRAM);
  ASSERT_EQ(run.problem, "");
  ASSERT_EQ(run.allocations.size(), 2u);
  const Allocation& fifo = run.allocations[0];
  EXPECT_EQ(fifo.alignment, 32u);
  EXPECT_EQ(fifo.size, kFifoSize);
  EXPECT_FALSE(fifo.failed);
  const Allocation& buffer = run.allocations[1];
  EXPECT_EQ(buffer.alignment, 32u);
  EXPECT_EQ(buffer.size, kTestBufferSize) << "the test buffer holds the whole 640 x 528 EFB";
  EXPECT_FALSE(buffer.failed);
  EXPECT_EQ(buffer.physical % 32, 0u);
}

}  // namespace

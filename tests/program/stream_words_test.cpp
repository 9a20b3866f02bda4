// The tools of the stream tests: cutting a stream into words, comparing it with a table, and
// the console's random sequence that decides the combiner test's first random case.
#include <gtest/gtest.h>

#include "console_rand.h"
#include "stream_words.h"

namespace {

using namespace program_test;
using toolkit_test::AppendBpLoad;
using toolkit_test::AppendCpLoad;
using toolkit_test::AppendF32;
using toolkit_test::AppendU32;

// One packet of each kind in a row, so a wrong length for any of them moves every later word and
// offset. The stream ends on two bytes that start no complete packet.
TEST(SplitWords, CutsEveryPacketKindIntoItsWords)
{
  // Three zero bytes in a row come back as one Nops word with value 3, not as three words.
  Bytes bytes = {0x00, 0x00, 0x00};
  AppendBpLoad(bytes, 0x43000001);
  // 0x2200 has bit 13 set. The splitter has to remember this value, since a draw packet gives a
  // vertex count but not the size of a vertex.
  AppendCpLoad(bytes, 0x50, 0x2200);  // colour 0 direct: 16-byte vertices
  bytes.push_back(0x10);
  // The high half holds the number of registers less one: 0x0001 means two values follow, so the
  // splitter must read 8 more bytes before it looks for the next opcode.
  AppendU32(bytes, 0x0001101A);  // two registers from 0x101A
  AppendF32(bytes, 100.5f);
  AppendU32(bytes, 7);
  bytes.insert(bytes.end(), {0x80, 0x00, 0x01});
  // The first three words are the bit patterns of -1.0f, 1.0f and 1.0f, which the expected step
  // writes as floats. The fourth is a colour and stays a raw word.
  for (uint32_t w : {0xBF800000u, 0x3F800000u, 0x3F800000u, 0xFFFFFFFFu})
    AppendU32(bytes, w);
  bytes.push_back(0x99);
  // A BP load takes 5 bytes, the opcode and one 32-bit word. Here the stream ends after the
  // opcode, so the opcode byte itself becomes the value of an Unknown word.
  bytes.push_back(0x61);  // a BP load cut short

  Step expected;
  expected.Nops(3)
      .Bp(0x43000001)
      .Cp(0x50, 0x2200)
      .XfHeader(0x101A, 2)
      .XfFloat(100.5f)
      .XfValue(7)
      .Draw(0x80, 1)
      .VertexFloat(-1.0f)
      .VertexFloat(1.0f)
      .VertexFloat(1.0f)
      .VertexWord(0xFFFFFFFF);
  // Step has no method that adds an Unknown word, so these two are pushed directly. A default Word
  // already has kind Unknown and address 0.
  Word unknown;
  unknown.value = 0x99;
  expected.words.push_back(unknown);
  unknown.value = 0x61;
  expected.words.push_back(unknown);

  const Words words = SplitWords(bytes);
  EXPECT_EQ(words.words, expected.words);
  // Each offset is the sum of the sizes before it: NOPs 3, BP 5, CP 6, XF header 5, two XF values
  // of 4, draw 3, four vertex words of 4, then single bytes at 46 and 47.
  const std::vector<size_t> offsets = {0, 3, 8, 14, 19, 23, 27, 30, 34, 38, 42, 46, 47};
  EXPECT_EQ(words.offsets, offsets);
}

// 0x200 leaves bit 13 clear, so two vertices take 24 bytes, or six words: 1 CP + 1 draw + 6 vertex
// + 1 BP = 9. At 16 bytes per vertex the draw would need 32 bytes and run into the BP load behind
// it.
TEST(SplitWords, VerticesWithoutColourAreTwelveBytes)
{
  Bytes bytes;
  AppendCpLoad(bytes, 0x50, 0x200);
  bytes.insert(bytes.end(), {0x80, 0x00, 0x02});
  // The first float is 0.0f, four zero bytes. Inside vertex data they must stay a Vertex word and
  // not be taken for NOPs.
  for (int i = 0; i < 6; ++i)
    AppendF32(bytes, float(i));
  AppendBpLoad(bytes, 0x45000002);
  const Words words = SplitWords(bytes);
  // ASSERT, because the lines below index up to word 8 and must not run on a shorter result.
  ASSERT_EQ(words.words.size(), 9u);
  EXPECT_EQ(words.words[1].kind, Word::Kind::Draw);
  EXPECT_EQ(words.words[7].kind, Word::Kind::Vertex);
  EXPECT_EQ(words.words[8].kind, Word::Kind::Bp);
}

// A small table and streams with one fault each, as a faulty program would send them.
Table SmallTable()
{
  // The complete stream has five words: BP, XF header, XF value, BP, NOPs. The channels step is
  // the one with two words, so it shows that a report counts words within a step.
  Table t;
  t.Add("set-up: order").Bp(0x2800003F);
  t.Add("set-up: channels").Xf(0x1009, {1});
  t.Add("set-up: alpha").Bp(0xC100FFF0);
  t.Add("check: flush").Nops(32);
  return t;
}

// Builds what SmallTable expects when given its two BP words. The XF load always goes right after
// the first BP word, whatever that word is, so swapping the BP words leaves the load in its place.
Words Stream(const std::vector<uint32_t>& bp_words, bool with_channels = true)
{
  Bytes bytes;
  for (size_t i = 0; i < bp_words.size(); ++i) {
    AppendBpLoad(bytes, bp_words[i]);
    if (i == 0 && with_channels) {
      bytes.push_back(0x10);
      AppendU32(bytes, 0x00001009);
      AppendU32(bytes, 1);
    }
  }
  bytes.insert(bytes.end(), 32, 0x00);
  return SplitWords(bytes);
}

TEST(CompareWithTable, TheSameStreamMatches)
{
  EXPECT_EQ(CompareWithTable(Stream({0x2800003F, 0xC100FFF0}), SmallTable()), "");
}

struct FaultCase
{
  const char* name;
  std::vector<uint32_t> bp_words;
  bool with_channels;
  std::vector<std::string> named;  // parts the report must contain
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase. It makes a failing case print its name instead of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
  *out << c.name;
}

class CompareFaults : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(CompareFaults, NameTheFirstDifferingWordAndItsStep)
{
  const FaultCase& c = GetParam();
  const std::string report = CompareWithTable(Stream(c.bp_words, c.with_channels), SmallTable());
  // An empty report means the streams matched. Stopping here gives one clear failure instead of
  // one for each missing part.
  ASSERT_NE(report, "");
  for (const std::string& part : c.named)
    EXPECT_NE(report.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << report;
}

// The report names the step whose word was expected, not the step that caused the fault: with
// load_added the second alpha word arrives where the NOPs should be, so "check: flush" is named.
// In changed_word the place in the step counts from 1 and the place in the stream from 0: words of
// 5, 5 and 4 bytes come before word 3 at byte 14.
INSTANTIATE_TEST_SUITE_P(
    Faults, CompareFaults,
    ::testing::Values(
        FaultCase{"changed_word",
                  {0x2800003F, 0xC100FFF1},
                  true,
                  {"step \"set-up: alpha\" (word 1 of 1)", "expected: BP 0xC100FFF0",
                   "received: BP 0xC100FFF1", "word 3 of the stream (byte 14)"}},
        FaultCase{"load_left_out",
                  {0x2800003F, 0xC100FFF0},
                  false,
                  {"step \"set-up: channels\" (word 1 of 2)",
                   "expected: XF load of 1 registers from 0x1009", "received: BP 0xC100FFF0"}},
        FaultCase{"loads_swapped",
                  {0xC100FFF0, 0x2800003F},
                  true,
                  {"step \"set-up: order\"", "expected: BP 0x2800003F", "received: BP 0xC100FFF0"}},
        FaultCase{"load_added",
                  {0x2800003F, 0xC100FFF0, 0xC100FFF0},
                  true,
                  {"step \"check: flush\"", "expected: 32 NOPs", "received: BP 0xC100FFF0"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(CompareWithTable, NamesTheStepWhereAShortStreamEnds)
{
  // The stream matches the first step completely and then stops, so the first missing word is the
  // XF header of the second step.
  Bytes bytes;
  AppendBpLoad(bytes, 0x2800003F);
  const std::string report = CompareWithTable(SplitWords(bytes), SmallTable());
  EXPECT_NE(report.find("the stream ends after word 1"), std::string::npos) << report;
  EXPECT_NE(report.find("step \"set-up: channels\""), std::string::npos) << report;
}

TEST(CompareWithTable, NamesWhatFollowsTheLastStep)
{
  Words words = Stream({0x2800003F, 0xC100FFF0});
  Bytes extra;
  AppendBpLoad(extra, 0x45000002);
  words.words.push_back(SplitWords(extra).words[0]);
  // Words and offsets run in parallel, so the added word needs an offset too. No expectation below
  // reads the number 64.
  words.offsets.push_back(64);
  const std::string report = CompareWithTable(words, SmallTable());
  EXPECT_NE(report.find("after the table's last step \"check: flush\""), std::string::npos)
      << report;
  EXPECT_NE(report.find("BP 0x45000002"), std::string::npos) << report;
}

// Worked by hand: state 1 * 6364136223846793005 + 1 = 0x5851F42D4C957F2E, whose bits 32-62
// are 0x5851F42D = 1481765933; and so on.
TEST(ConsoleRand, FirstValuesOfAnUnseededProgram)
{
  ConsoleRand rand;
  for (int want : {1481765933, 1085377743, 1270216262, 1191391529, 812669700, 553475508, 445349752})
    EXPECT_EQ(rand.Next(), want);
}

// The combiner test's first random case from those values: scale 1481765933 & 3 = 1,
// bias 1085377743 % 3 = 0, op 1270216262 & 1 = 0, clamp 1191391529 & 1 = 1,
// a = 812669700 % 2048 - 1024 = 772 - 1024, b = 1460 - 1024, c = 1912 - 1024.
TEST(ConsoleRand, FirstRandomCaseOfTheCombinerTest)
{
  // Every line takes the next value of the sequence, so the order of these lines is part of the
  // test: swapping two would pair each value with the wrong operation.
  ConsoleRand rand;
  EXPECT_EQ(rand.Next() & 3, 1);
  EXPECT_EQ(rand.Next() % 3, 0);
  EXPECT_EQ(rand.Next() & 1, 0);
  EXPECT_EQ(rand.Next() & 1, 1);
  // The values are never negative, so the remainder lies in 0 to 2047 and the result in -1024 to
  // 1023, the range of a signed 11-bit component.
  EXPECT_EQ(rand.Next() % 2048 - 1024, -252);
  EXPECT_EQ(rand.Next() % 2048 - 1024, 436);
  EXPECT_EQ(rand.Next() % 2048 - 1024, 888);
}

}  // namespace

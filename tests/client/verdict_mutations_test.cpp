// The strict reader of a passing run, and the client's verdict against it over many edits of
// whole runs (the fuzz target client_verdict_fuzzer searches further).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "verdict_mutations.h"

namespace tevclient::verdict_mutations {
namespace {

// A run whose random phase performed `iterations` iterations, with test 1's summary counting
// `subtests`.
std::string passing(long long iterations, long long subtests) {
  std::string text = "Hello world!\n";
  for (long long i = 0; i < iterations; i += 256) text += fmt::format("progress: {:x}\n", i);
  return text + fmt::format("Test 1 passed ({} subtests)\nTest 2 passed (65 subtests)\n"
                            "Shutting down...\n",
                            subtests);
}

// The transcript with every byte outside printable ASCII, the line feed included, as \xNN.
std::string escaped(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    out += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
  }
  return out;
}

struct TranscriptCase {
  const char* name;
  std::string transcript;
  bool passes;
};

// Counts worked by hand: 2047 sweep checks, the random iterations, 2 compare checks. After
// progress 100 (iteration 256) the Home button may have ended the phase in iterations 256 to
// 511: 2047 + 257 + 2 = 2306 to 2047 + 512 + 2 = 2561 subtests.
std::vector<TranscriptCase> transcript_cases() {
  const std::string whole = passing(61440, 63489);
  return {
      {"AWholeRun", whole, true},
      {"HomeInTheFirstIteration", passing(1, 2050), true},
      {"HomeAtTheFirstCountAfterProgress100", passing(257, 2306), true},
      {"HomeAtTheLastCountBeforeProgress200", passing(512, 2561), true},
      {"OneCheckTooFewAfterProgress100", passing(257, 2305), false},
      {"OneCheckTooManyBeforeProgress200", passing(512, 2562), false},
      {"OneCheckTooManyInAWholeRun", passing(61440, 63490), false},
      {"NoProgressLine", passing(0, 2049), false},
      {"NoGreeting", whole.substr(whole.find('\n') + 1), false},
      {"NoLastLineFeed", whole.substr(0, whole.size() - 1), false},
      {"TheKonstTestCountsOneLess", passing(1, 2050).replace(passing(1, 2050).find("(65"), 3, "(64"),
       false},
      {"ASummaryThatSaysFailed",
       "Hello world!\nprogress: 0\nTest 1 failed (2050 subtests, 0 failures)\n"
       "Test 2 passed (65 subtests)\nShutting down...\n",
       false},
      {"TheTestsSwapped",
       "Hello world!\nprogress: 0\nTest 2 passed (65 subtests)\nTest 1 passed (2050 subtests)\n"
       "Shutting down...\n",
       false},
      {"ALineAfterTheClosingLine", whole + "progress: 0\n", false},
      {"AProgressLineSkipped",
       "Hello world!\nprogress: 0\nprogress: 200\nTest 1 passed (2562 subtests)\n"
       "Test 2 passed (65 subtests)\nShutting down...\n",
       false},
  };
}

class StrictReader : public testing::TestWithParam<TranscriptCase> {};

TEST_P(StrictReader, PassesExactlyAWholePassingRun) {
  EXPECT_EQ(strict_reader_passes(GetParam().transcript), GetParam().passes);
}

// The client agrees on each of them, in whatever pieces the stream arrives.
TEST_P(StrictReader, TheClientSaysTheSame) {
  for (const std::size_t piece : {1, 7, 4096}) {
    EXPECT_EQ(client_passes(GetParam().transcript, piece), GetParam().passes) << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Transcripts, StrictReader, testing::ValuesIn(transcript_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VerdictMutations, TheBaseTranscriptsAreWholeRuns) {
  const std::vector<std::string> bases = base_transcripts();
  ASSERT_EQ(bases.size(), 8u);
  // The first five pass, the last three have failures.
  for (std::size_t i = 0; i < bases.size(); ++i) {
    EXPECT_EQ(strict_reader_passes(bases[i]), i < 5) << i;
    EXPECT_EQ(client_passes(bases[i]), i < 5) << i;
  }
}

// Edits chosen by a fixed random sequence: the client never passes what the strict reader
// does not. Some edits leave a passing run (a progress line's number written the same way,
// a count moved within its bounds), so both readers pass some of them.
TEST(VerdictMutations, TheClientNeverPassesWhatTheStrictReaderRefuses) {
  std::mt19937 random(27);
  int both_pass = 0, both_refuse = 0;
  for (int round = 0; round < 10000; ++round) {
    std::vector<std::uint8_t> bytes(2 + random() % 40);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const std::string transcript = mutated_transcript(bytes.data(), bytes.size());
    const bool client = client_passes(transcript, 1 + random() % 200);
    const bool strict = strict_reader_passes(transcript);
    ASSERT_FALSE(client && !strict) << escaped(transcript);
    both_pass += client && strict;
    both_refuse += !client && !strict;
  }
  EXPECT_GT(both_pass, 50);
  EXPECT_GT(both_refuse, 5000);
}

}  // namespace
}  // namespace tevclient::verdict_mutations

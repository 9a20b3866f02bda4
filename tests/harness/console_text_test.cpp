// What the network console sends: bounded texts, whole lines after short sends, silence
// after the client has gone, and the same text for the debug-report hook.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <host/net_hook.h>

#include "common/benchrig.h"
#include "console_capture.h"

namespace {

struct LengthCase {
  const char* name;
  int length;       // characters of the whole text
  bool line_feed;   // whether its last character is a line feed
  int sent;         // characters that arrive
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LengthCase& c, std::ostream* out)
{
  *out << c.name;
}


// Texts of x's, the last one a line feed when line_feed is set. What arrives is the text
// cut to its first sent characters, with its line feed kept at the end.
const LengthCase kLengthCases[] = {
    {"Short", 12, true, 12},
    {"FillsBufferExactly", 4095, true, 4095},
    {"FillsBufferExactlyWithoutLineFeed", 4095, false, 4095},
    {"OneOver", 4096, true, 4095},
    {"OneOverWithoutLineFeed", 4096, false, 4095},
    {"FiveThousand", 5000, true, 4095},
    {"FiveThousandWithoutLineFeed", 5000, false, 4095},
};

std::string Text(int length, bool line_feed)
{
  std::string text(static_cast<std::size_t>(length), 'x');
  if (line_feed)
    text.back() = '\n';
  return text;
}

class ConsoleLength : public ConsoleCapture, public ::testing::WithParamInterface<LengthCase> {
};

// The whole text reaches the console through a %s, so the format string itself has no line
// feed: the cut must look at the text as formatted.
TEST_P(ConsoleLength, ArrivesWithinBound)
{
  const LengthCase& c = GetParam();
  network_printf("%s", Text(c.length, c.line_feed).c_str());
  network_printf("next\n");

  const std::string expected = Text(c.sent, c.line_feed);
  EXPECT_EQ(Received(), expected + "next\n");
  ASSERT_EQ(ReportHook::Texts().size(), 2u);
  EXPECT_EQ(ReportHook::Texts()[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Harness, ConsoleLength, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ConsoleText = ConsoleCapture;

TEST_F(ConsoleText, LongFailureMessageIsCutKeepingItsLineFeed)
{
  privStartTest("long.cpp", 1);
  privTestFailed("long.cpp", 2, std::string(5000, 'm'));
  privEndTest();

  const std::string text = Received();
  const std::string head = "Subtest 1 failed in long.cpp on line 2: ";
  ASSERT_GE(text.size(), 4095u);
  const std::string failure = text.substr(0, 4095);
  EXPECT_EQ(failure, head + std::string(4095 - head.size() - 1, 'm') + "\n");
  EXPECT_EQ(text.substr(4095, 5), "Test ");
}

TEST_F(ConsoleText, GreetingAndProgressLinesPassUnchanged)
{
  network_printf("Hello world!\n");
  network_printf("progress: %x\n", 0xef00);
  network_printf("Test %d passed (%lld subtests)\n", 2, 65LL);
  EXPECT_EQ(Received(), "Hello world!\nprogress: ef00\nTest 2 passed (65 subtests)\n");
  EXPECT_EQ(ReportHook::Texts(),
            (std::vector<std::string>{"Hello world!\n", "progress: ef00\n",
                                      "Test 2 passed (65 subtests)\n"}));
}

TEST_F(ConsoleText, EmptyTextSendsNothing)
{
  network_printf("%s", "");
  network_printf("after\n");
  EXPECT_EQ(Received(), "after\n");
  EXPECT_EQ(ReportHook::Texts(), (std::vector<std::string>{"", "after\n"}));
}

// The network stack may take only part of a send; the rest follows, in order. (Few pieces
// each: the local socket pair holds only so many unread pieces.)
TEST_F(ConsoleText, ShortSendsDeliverTheWholeText)
{
  const struct {
    int limit;
    std::string text;
  } cases[] = {
      {7, "Subtest 3 failed in gxtest/tev.cpp on line 88: Got 1, expected 2\n"},
      {1000, std::string(1500, 'a') + std::string(2500, 'b') + "\n"},
  };
  for (const auto& c : cases) {
    HostNetLimitSendSize(c.limit);
    network_printf("%s", c.text.c_str());
    network_printf("Shutting down...\n");
    EXPECT_EQ(Received(), c.text + "Shutting down...\n") << "limit " << c.limit;
  }
}

// A client that has gone away loses the text without stopping the program (on the host,
// without SIGPIPE); the hook still receives every piece.
TEST_F(ConsoleText, ClientGoneLosesTextSilently)
{
  network_printf("Hello world!\n");
  HangUp();
  for (int i = 0; i < 3; ++i)
    network_printf("progress: %x\n", i * 256);
  privStartTest("gone.cpp", 1);
  privTestFailed("gone.cpp", 2, "lost");
  privEndTest();

  ASSERT_EQ(ReportHook::Texts().size(), 6u);
  EXPECT_EQ(ReportHook::Texts()[3], "progress: 200\n");
  EXPECT_EQ(ReportHook::Texts()[4], "Subtest 1 failed in gone.cpp on line 2: lost\n");
}

// Sends to a socket that was never opened fail quietly too.
TEST_F(ConsoleText, NoClientLosesTextSilently)
{
  const int saved = client_socket;
  client_socket = -1;
  network_printf("nobody hears %d\n", 1);
  client_socket = saved;
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(ReportHook::Texts(), (std::vector<std::string>{"nobody hears 1\n"}));
}

}  // namespace

// The network console's close over real TCP connections: every line reaches the client,
// the closing line included, whatever and however much the client sent, and however late
// it reads; and the close waits for the client only as long as it must.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <network.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/benchrig.h"
#include "console_session.h"
#include "net_test_support.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const seconds kHangGuard{20};  // only against a hang

// The close: the sending side ended, a wait of at most one second for each read, reads of
// what the client sent (with the given results) until it closes or a read fails, then the
// client socket closed, then the listening socket.
std::vector<HostNetCall> ExpectedClose(int listening, int client, const std::vector<int>& reads)
{
  std::vector<HostNetCall> calls = {
      {"net_shutdown", client, {SHUT_WR}, "", 0},
      {"net_setsockopt",
       client,
       {SOL_SOCKET, SO_RCVTIMEO, static_cast<long long>(sizeof(timeval)), 1000000},
       "",
       0},
  };
  for (int result : reads)
    calls.push_back({"net_recv", client, {1024, 0}, "", result});
  calls.push_back({"net_close", client, {}, "", 0});
  calls.push_back({"net_close", listening, {}, "", 0});
  return calls;
}

// The calls from the start of the close on.
std::vector<HostNetCall> CloseCalls(const std::vector<HostNetCall>& calls)
{
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "net_shutdown")
      return {calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end()};
  return {};
}

// The rest of a run's report after the greeting, as the program sends it, line by line.
std::string SendReport()
{
  std::string report;
  auto line = [&report](const std::string& text) {
    network_printf("%s", text.c_str());
    report += text;
  };
  for (int i = 0; i < 61440; i += 256) {
    char progress[32];
    std::snprintf(progress, sizeof progress, "progress: %x\n", i);
    line(progress);
  }
  line("Test 1 passed (63489 subtests)\n");
  line("Test 2 passed (65 subtests)\n");
  line("Shutting down...\n");
  return report;
}

const std::string kGreeting = "Hello world!\n";

class ChattyClient : public ConsoleSession, public ::testing::WithParamInterface<int> {
};

// A terminal's Enter sent before anything is read stays unread by the program. Closing
// over unread input would reset the connection and the late reader would lose the report.
TEST_P(ChattyClient, WritesFirstReadsLateAndGetsTheWholeReport)
{
  const int client = Open();
  ASSERT_GE(client, 0);
  ASSERT_EQ(write(client, "\n", 1), 1);
  const std::string report = SendReport();

  std::string received;
  int error = 1;
  std::thread reader([&] {
    std::this_thread::sleep_for(milliseconds(200));
    received = ReadUntilEnd(client, kHangGuard, &error);
    close(client);
  });
  Shutdown();
  reader.join();

  EXPECT_EQ(error, 0) << (error == -ECONNRESET ? "the connection was reset" : "no end of stream");
  EXPECT_EQ(received.size(), kGreeting.size() + report.size());
  EXPECT_TRUE(received == kGreeting + report)
      << "last bytes received: "
      << received.substr(received.size() > 60 ? received.size() - 60 : 0);
  // The Enter is read and dropped; the next read ends with the client's close, or with its
  // wait's limit should this machine be slow to run the reader.
  const std::vector<HostNetCall> close_calls = CloseCalls(Calls());
  EXPECT_TRUE(close_calls == ExpectedClose(ListeningSocket(), client_socket, {1, 0}) ||
              close_calls == ExpectedClose(ListeningSocket(), client_socket, {1, -EAGAIN}))
      << ::testing::PrintToString(close_calls);
}

INSTANTIATE_TEST_SUITE_P(Harness, ChattyClient, ::testing::Range(0, 20));

using ConsoleClose = ConsoleSession;

// A client with a small receive buffer, set before it connects, that sends a great deal and
// reads only after a pause: most of the report still waits in the program's send queue
// when the close begins. Reading everything it sent, however much, and closing only once
// the report has reached the client keeps it whole. The pause is shorter than the close's
// time, once shorter than its wait for input and once longer.
class LateReadingSender : public ConsoleSession,
                          public ::testing::WithParamInterface<milliseconds> {
};

TEST_P(LateReadingSender, GetsTheWholeReport)
{
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  const int receive_buffer = 2048;
  ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer), 0);
  StartInit();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(WaitForInit(kHangGuard));
  JoinInit();

  std::atomic<long long> sent{0};
  std::thread sender([&] {
    const std::string chunk(64 * 1024, 'y');
    constexpr long long kTotal = 100 * 1000 * 1000;
    while (sent < kTotal) {
      const ssize_t n = send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0)
        break;
      sent += n;
    }
  });
  std::string received;
  int error = 1;
  std::thread reader([&] {
    std::this_thread::sleep_for(GetParam());
    received = ReadUntilEnd(client, kHangGuard, &error);
  });
  const std::string report = SendReport();
  Shutdown();
  reader.join();
  sender.join();
  close(client);

  EXPECT_EQ(error, 0) << (error == -ECONNRESET ? "the connection was reset" : "no end of stream");
  EXPECT_EQ(received.size(), kGreeting.size() + report.size());
  EXPECT_TRUE(received == kGreeting + report)
      << "last bytes received: "
      << received.substr(received.size() > 60 ? received.size() - 60 : 0);
  EXPECT_GT(sent, 1000 * 1000) << "the client sent too little to matter";
  // The program itself read everything the client sent, until the client went quiet.
  long long read_by_program = 0;
  const std::vector<HostNetCall> close_calls = CloseCalls(Calls());
  for (const HostNetCall& call : close_calls)
    if (call.name == "net_recv" && call.result > 0)
      read_by_program += call.result;
  EXPECT_EQ(read_by_program, sent);
  ASSERT_GE(close_calls.size(), 3u);
  EXPECT_EQ(close_calls[close_calls.size() - 3].result, -EAGAIN);
}

INSTANTIATE_TEST_SUITE_P(Harness, LateReadingSender,
                         ::testing::Values(milliseconds(500), milliseconds(2500)),
                         [](const auto& info) {
                           return std::to_string(info.param.count()) + "ms";
                         });

// A client that reads to the end and closes ends the close's reads at once: the end of its
// stream is the first thing read.
TEST_F(ConsoleClose, ClientThatReadsAndClosesIsNotWaitedFor)
{
  const int client = Open();
  ASSERT_GE(client, 0);
  const std::string report = SendReport();
  std::string received;
  int error = 1;
  std::thread reader([&] {
    received = ReadUntilEnd(client, kHangGuard, &error);
    close(client);
  });
  Shutdown();
  reader.join();

  EXPECT_EQ(error, 0);
  EXPECT_TRUE(received == kGreeting + report);
  EXPECT_EQ(CloseCalls(Calls()), ExpectedClose(ListeningSocket(), client_socket, {0}));
}

// A client that reads everything and then keeps its end open costs one wait for its input,
// which never comes, and no more.
TEST_F(ConsoleClose, ClientThatNeverClosesCostsOneWait)
{
  const int client = Open();
  ASSERT_GE(client, 0);
  const std::string report = SendReport();
  std::atomic<bool> closed_in_time{false};
  std::string received;
  int error = 1;
  std::thread reader([&] {
    received = ReadUntilEnd(client, kHangGuard, &error);
    // Should the close wait for the client's end, it comes after a while, so the test
    // fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (!closed_in_time && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(5));
    close(client);
  });
  Shutdown();
  closed_in_time = true;
  reader.join();

  EXPECT_EQ(error, 0);
  EXPECT_TRUE(received == kGreeting + report);
  EXPECT_EQ(CloseCalls(Calls()), ExpectedClose(ListeningSocket(), client_socket, {-EAGAIN}));
}

// A client that sends without end cannot hold the close: it reads for the close's time (a
// few seconds) and closes while the client is still sending.
TEST_F(ConsoleClose, ClientThatKeepsSendingCannotHoldTheClose)
{
  const int client = Open();
  ASSERT_GE(client, 0);
  network_printf("Shutting down...\n");
  std::atomic<bool> closed{false};
  bool ran_out_of_time = false;
  std::thread sender([&] {
    const std::string chunk(256, 'y');
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (!closed && !ran_out_of_time) {
      if (send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0)
        break;
      ran_out_of_time = std::chrono::steady_clock::now() > deadline;
    }
    close(client);
  });
  std::this_thread::sleep_for(milliseconds(20));  // some input waits before the close
  Shutdown();
  closed = true;
  sender.join();

  EXPECT_FALSE(ran_out_of_time) << "the close waited until the client stopped sending";
  const std::vector<HostNetCall> close_calls = CloseCalls(Calls());
  ASSERT_GE(close_calls.size(), 5u);
  for (const HostNetCall& call : close_calls) {
    if (call.name == "net_recv") {
      EXPECT_GT(call.result, 0) << "the close stopped for another reason than its bound";
    }
  }
  EXPECT_EQ(close_calls.back(), (HostNetCall{"net_close", ListeningSocket(), {}, "", 0}));
}

}  // namespace

// The network console's set-up, call by call as the socket stand-in sees it: the socket,
// its option, the bind and its retry, the backlog, the one accept, and the listening
// socket closed at the end.
#include <chrono>
#include <cerrno>
#include <string>
#include <vector>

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

using ConsoleSetUp = ConsoleSession;

// A plain host socket listening on every interface at the port, as another program that
// holds it would.
int HoldPort(unsigned short port)
{
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(holder, 1) != 0) {
    close(holder);
    return -1;
  }
  return holder;
}

int CountCalls(const std::vector<HostNetCall>& calls, const std::string& name)
{
  int count = 0;
  for (const HostNetCall& call : calls)
    count += call.name == name;
  return count;
}

TEST_F(ConsoleSetUp, EveryCallAndItsArgumentsInOrder)
{
  const int client = Open();
  ASSERT_GE(client, 0);
  std::string greeting(13, '\0');
  ASSERT_EQ(read(client, greeting.data(), greeting.size()), 13);
  EXPECT_EQ(greeting, "Hello world!\n");

  const std::vector<HostNetCall> calls = Calls();
  ASSERT_GE(ListeningSocket(), 0);
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls, ExpectedSetUp(ListeningSocket(), calls[5].result));
  EXPECT_EQ(server_socket, ListeningSocket());
  EXPECT_EQ(client_socket, calls[5].result);
  close(client);
}

// One client only: once it is taken the port listens no longer, so a second client is
// refused at once instead of being let in to wait for an accept that never comes; the
// listening socket itself stays open for the program and is closed at the end.
TEST_F(ConsoleSetUp, OneClientOnlyASecondIsRefusedAtOnce)
{
  const int client = Open();
  ASSERT_GE(client, 0);
  const int listening = ListeningSocket();
  errno = 0;
  const int second = ConnectToLoopback(port());
  EXPECT_EQ(second, -1) << "a second client was let in";
  EXPECT_EQ(errno, ECONNREFUSED);
  network_printf("Shutting down...\n");
  shutdown(client, SHUT_WR);  // this client reads to the end and closes, at once
  Shutdown();

  int error = 1;
  EXPECT_EQ(ReadUntilEnd(client, seconds(20), &error), "Hello world!\nShutting down...\n");
  EXPECT_EQ(error, 0);
  const std::vector<HostNetCall> calls = Calls();
  EXPECT_EQ(CountCalls(calls, "net_accept"), 1);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), (HostNetCall{"net_close", listening, {}, "", 0}));
  close(client);
  if (second >= 0)
    close(second);
}

// A port held by another program for a while: the bind is tried again and again, nothing
// else happens meanwhile, and once the port is free it is bound at the next attempt.
TEST_F(ConsoleSetUp, BusyPortIsBoundAsSoonAsItIsFree)
{
  PlaceOnPort(FreePort());
  int holder = HoldPort(port());
  ASSERT_GE(holder, 0);
  StartInit();
  // Held for ten failed attempts (about 20 ms each): a bind tried a few times only, then
  // given up, would be seen here.
  constexpr int kHeldAttempts = 10;
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (CountCalls(Calls(), "net_bind") < kHeldAttempts &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(2));

  std::vector<HostNetCall> held = Calls();
  close(holder);
  ASSERT_GE(CountCalls(held, "net_bind"), kHeldAttempts) << "the bind was not tried again";
  for (const HostNetCall& call : held) {
    EXPECT_TRUE(call.name == "net_init" || call.name == "net_socket" ||
                call.name == "net_setsockopt" || call.name == "net_bind")
        << ::testing::PrintToString(call) << " while the port was still busy";
    if (call.name == "net_bind") {
      EXPECT_EQ(call.result, -EADDRINUSE);
    }
  }

  const int client = ConnectToLoopbackWithin(port(), seconds(20));
  ASSERT_GE(client, 0) << "the port was not bound once free";
  ASSERT_TRUE(WaitForInit(seconds(20)));
  int error = 1;
  network_printf("Shutting down...\n");
  shutdown(client, SHUT_WR);
  Shutdown();
  EXPECT_EQ(ReadUntilEnd(client, seconds(20), &error), "Hello world!\nShutting down...\n");
  close(client);

  // Taken out the failed attempts, the set-up is the usual one; and the port was bound at
  // the first attempt after it was freed: at most the attempt under way at the release
  // failed after it, and one more should this thread have been held up in between.
  std::vector<HostNetCall> calls = Calls();
  int failed_after_release = 0;
  std::vector<HostNetCall> without_failures;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "net_bind" && calls[i].result < 0) {
      EXPECT_EQ(calls[i].result, -EADDRINUSE);
      failed_after_release += i >= held.size();
      continue;
    }
    without_failures.push_back(calls[i]);
  }
  EXPECT_LE(failed_after_release, 2);
  ASSERT_GE(without_failures.size(), 7u);
  without_failures.resize(7);
  EXPECT_EQ(without_failures, ExpectedSetUp(ListeningSocket(), without_failures[5].result));
}

}  // namespace

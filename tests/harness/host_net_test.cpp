// The host's stand-in for the console's sockets.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <network.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net_test_support.h"

namespace {

TEST(HostNet, DeliversBytesOverLoopback)
{
  Listener listener;
  ASSERT_NE(listener.port, 0);
  const int client = listener.Connect();
  ASSERT_GE(client, 0);

  sockaddr_in peer{};
  socklen_t peer_size = 16;
  const s32 accepted = net_accept(listener.fd, reinterpret_cast<sockaddr*>(&peer), &peer_size);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(net_send(accepted, "Hello world!\n", 13, 0), 13);
  EXPECT_EQ(net_close(accepted), 0);

  std::string text;
  char chunk[64];
  ssize_t got;
  while ((got = read(client, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  EXPECT_EQ(got, 0) << "the close ends the stream";
  EXPECT_EQ(text, "Hello world!\n");
  close(client);
}

// On the host a send to a reset connection would raise SIGPIPE and end this process.
TEST(HostNet, SendToClosedConnectionFailsWithoutSignal)
{
  Listener listener;
  const int client = listener.Connect();
  ASSERT_GE(client, 0);
  const s32 accepted = net_accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);

  // Close with a reset rather than an orderly shutdown, so the connection is dead at once.
  const linger reset{1, 0};
  setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(client);

  s32 last = 0;
  for (int i = 0; i < 10; ++i)
    last = net_send(accepted, "progress: 0\n", 12, 0);
  EXPECT_TRUE(last == -EPIPE || last == -ECONNRESET) << last;
  net_close(accepted);
}

// A bind to a port another socket listens on fails, as the program expects, and says once
// on standard error why the program does not get further.
TEST(HostNet, BindToABusyPortFailsAndSaysSoOnce)
{
  Listener holder;
  ASSERT_NE(holder.port, 0);
  StderrCapture capture;
  ASSERT_TRUE(capture.Active());

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(holder.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const s32 fd = net_socket(AF_INET, SOCK_STREAM, 0);
  const s32 first = net_bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const auto start = std::chrono::steady_clock::now();
  const s32 second = net_bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const auto took = std::chrono::steady_clock::now() - start;
  net_close(fd);
  const std::string said = capture.Finish();

  EXPECT_EQ(first, -EADDRINUSE);
  EXPECT_EQ(second, -EADDRINUSE);
  const std::string line =
      ": port " + std::to_string(holder.port) + " is in use; waiting until it is free\n";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << "said more than once: " << said;
  // A repeated attempt pauses too (about 20 ms), though it says nothing.
  EXPECT_GE(took, std::chrono::milliseconds(10));
}

struct BindFailure {
  const char* name;
  int (*make_socket)();  // the socket to bind; closed afterwards when not negative
  const char* address;   // IPv4 address to bind, port 0
  int error;
};

void PrintTo(const BindFailure& c, std::ostream* out)
{
  *out << c.name;
}

int NotASocket()
{
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

int BoundSocket()
{
  const int fd = net_socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  net_bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// Each reason other than a busy port, with a fault the host can make without privileges.
// (192.0.2.1 is a documentation address that no host interface has; no packet is sent.)
const BindFailure kBindFailures[] = {
    {"NoSocket", [] { return -1; }, "127.0.0.1", EBADF},
    {"NotASocket", NotASocket, "127.0.0.1", ENOTSOCK},
    {"NoSuchAddress", [] { return net_socket(AF_INET, SOCK_STREAM, 0); }, "192.0.2.1",
     EADDRNOTAVAIL},
    {"AlreadyBound", BoundSocket, "127.0.0.1", EINVAL},
};

class HostNetBindFailure : public ::testing::TestWithParam<BindFailure> {
};

// The program retries a failed bind at once, forever: each failure must be said once, with
// its reason, and each attempt must take a moment instead of spinning a core.
TEST_P(HostNetBindFailure, IsSaidOnceWithItsReasonAndEachAttemptPauses)
{
  const BindFailure& c = GetParam();
  const int fd = c.make_socket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(inet_pton(AF_INET, c.address, &address.sin_addr), 1);
  StderrCapture capture;
  ASSERT_TRUE(capture.Active());

  constexpr int kAttempts = 3;
  s32 results[kAttempts];
  const auto start = std::chrono::steady_clock::now();
  for (s32& result : results)
    result = net_bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string said = capture.Finish();
  if (fd >= 0)
    close(fd);

  for (s32 result : results)
    EXPECT_EQ(result, -c.error);
  const std::string line = std::string(": cannot bind ") + c.address +
                           ":0: " + std::strerror(c.error) + "; trying again\n";
  EXPECT_EQ(Occurrences(said, line), 1) << said;
  EXPECT_EQ(Occurrences(said, "\n"), 1) << "said more than the reason once: " << said;
  // About 20 ms each; a spinning retry takes microseconds.
  EXPECT_GE(took, kAttempts * std::chrono::milliseconds(10));
}

INSTANTIATE_TEST_SUITE_P(HostNet, HostNetBindFailure, ::testing::ValuesIn(kBindFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection between a socket the stand-in accepted and a plain host client.
struct Connection {
  Connection()
  {
    client = listener.Connect();
    accepted = net_accept(listener.fd, nullptr, nullptr);
  }
  ~Connection()
  {
    if (client >= 0)
      close(client);
    if (accepted >= 0)
      net_close(accepted);
  }

  Listener listener;
  int client = -1;
  s32 accepted = -1;
};

TEST(HostNet, ReceivesWhatThePeerSentThenTheEndOfTheStream)
{
  Connection connection;
  ASSERT_GE(connection.client, 0);
  ASSERT_GE(connection.accepted, 0);
  ASSERT_EQ(write(connection.client, "ab\n", 3), 3);
  shutdown(connection.client, SHUT_WR);

  std::string received;
  char chunk[16];
  s32 got;
  while ((got = net_recv(connection.accepted, chunk, sizeof chunk, 0)) > 0)
    received.append(chunk, static_cast<std::size_t>(got));
  EXPECT_EQ(got, 0);
  EXPECT_EQ(received, "ab\n");
}

// SO_RCVTIMEO (a struct timeval) bounds a wait for input that does not come.
TEST(HostNet, ReceiveTimeoutEndsAWaitWithEagain)
{
  Connection connection;
  ASSERT_GE(connection.accepted, 0);
  const timeval limit{0, 50000};
  ASSERT_EQ(net_setsockopt(connection.accepted, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  // Should the option be lost, the client's close ends the wait after a while, so the test
  // fails instead of hanging.
  std::promise<void> received;
  std::thread closer([fd = connection.client, done = received.get_future()] {
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout)
      shutdown(fd, SHUT_WR);
  });
  char chunk[16];
  const s32 got = net_recv(connection.accepted, chunk, sizeof chunk, 0);
  received.set_value();
  closer.join();
  EXPECT_TRUE(got == -EAGAIN || got == -EWOULDBLOCK) << got;
}

// Ending the sending side gives the peer the end of its stream, while the peer can still
// send: the way a connection is closed without losing what is on its way.
TEST(HostNet, ShutdownOfTheSendingSideEndsThePeersStreamOnly)
{
  Connection connection;
  ASSERT_GE(connection.client, 0);
  ASSERT_GE(connection.accepted, 0);
  EXPECT_EQ(net_send(connection.accepted, "last\n", 5, 0), 5);
  EXPECT_EQ(net_shutdown(connection.accepted, SHUT_WR), 0);

  int error = 1;
  EXPECT_EQ(ReadUntilEnd(connection.client, std::chrono::seconds(10), &error), "last\n");
  EXPECT_EQ(error, 0) << "no end of stream";
  ASSERT_EQ(write(connection.client, "x", 1), 1);
  char chunk[4];
  EXPECT_EQ(net_recv(connection.accepted, chunk, sizeof chunk, 0), 1);
}

// A connection whose peer has a small receive buffer (set before it connects), so that most
// of what the stand-in sends stays in the stand-in's send queue until the peer reads.
struct NarrowConnection {
  NarrowConnection()
  {
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int receive_buffer = 2048;
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      accepted = net_accept(listener.fd, nullptr, nullptr);
  }
  ~NarrowConnection()
  {
    if (client >= 0)
      close(client);
  }

  Listener listener;
  int client = -1;
  s32 accepted = -1;
};

// The bytes that are sent, more than the peer's buffers hold.
std::string Report()
{
  std::string report;
  for (int line = 0; report.size() < 64 * 1024; ++line)
    report += "line " + std::to_string(line) + "\n";
  return report;
}

// Sends the report from a thread of its own (it blocks until the peer reads), then ends
// the sending side; joined at the end of the scope.
struct ReportSender {
  ReportSender(s32 socket, const std::string& report)
      : thread([socket, &report] {
          for (std::size_t sent = 0; sent < report.size();) {
            const s32 n = net_send(socket, report.data() + sent,
                                   static_cast<s32>(report.size() - sent), 0);
            if (n <= 0)
              return;
            sent += static_cast<std::size_t>(n);
          }
          net_shutdown(socket, SHUT_WR);
        })
  {
  }
  ~ReportSender() { thread.join(); }
  std::thread thread;
};

// The close of a connection whose sending side was ended, while the peer still sends and
// has not read yet: closing at once, over unread input, would reset the connection, and the
// peer would lose what it had not received. The close waits until the peer has received
// everything (the peer keeps its end open, so only the stand-in's send queue tells), drops
// what arrives meanwhile, and ends long before its bound.
TEST(HostNet, CloseAfterShutdownWaitsUntilThePeerHasEverything)
{
  NarrowConnection connection;
  ASSERT_GE(connection.accepted, 0);
  const std::string report = Report();
  std::atomic<bool> closed{false};
  std::thread chatter([&] {
    while (!closed && send(connection.client, "x", 1, MSG_NOSIGNAL) == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  std::string received;
  int error = 1;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    received = ReadUntilEnd(connection.client, std::chrono::seconds(20), &error);
  });
  {
    ReportSender sender(connection.accepted, report);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // input waits, unread
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_close(connection.accepted), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  closed = true;
  reader.join();
  chatter.join();

  EXPECT_EQ(error, 0) << (error == -ECONNRESET ? "the connection was reset" : "no end of stream");
  EXPECT_EQ(received.size(), report.size());
  EXPECT_TRUE(received == report);
  EXPECT_LT(took, std::chrono::seconds(4)) << "the close waited for its bound";
}

// A peer that never reads holds such a close for a bounded time only (about 5 s).
TEST(HostNet, CloseAfterShutdownWaitsForAPeerThatNeverReadsABoundedTime)
{
  NarrowConnection connection;
  ASSERT_GE(connection.accepted, 0);
  const std::string report = Report();
  // The sending side can be ended only once the report is queued; the peer's buffers are
  // too small for all of it, so a sender that blocks would never get there. Queue what
  // fits now.
  const s32 queued = net_send(connection.accepted, report.data(), static_cast<s32>(report.size()),
                              MSG_DONTWAIT);
  ASSERT_GT(queued, 0);
  ASSERT_EQ(net_shutdown(connection.accepted, SHUT_WR), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_close(connection.accepted), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(4500)) << "the close did not wait for the peer";
  EXPECT_LT(took, std::chrono::seconds(5 + 10 * TEVTEST_TIME_FACTOR)) << "the close is not bounded";
}

// While it waits for a client, accept tells standard error where it listens; when a
// client is already queued it returns at once and says nothing.
TEST(HostNet, AcceptAnnouncesItsWaitOnStandardError)
{
  Listener listener;
  ASSERT_NE(listener.port, 0);
  StderrCapture capture;
  ASSERT_TRUE(capture.Active());

  s32 accepted = -1;
  std::thread acceptor([&] { accepted = net_accept(listener.fd, nullptr, nullptr); });
  // The line is written before accept blocks, so reading it is the signal to connect.
  const std::string line = capture.ReadLine();
  const int client = listener.Connect();
  acceptor.join();

  const int queued = listener.Connect();
  const s32 accepted_at_once = net_accept(listener.fd, nullptr, nullptr);
  const std::string more = capture.Finish();

  const std::string tail = ": waiting for a client on 127.0.0.1:" + std::to_string(listener.port);
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  EXPECT_EQ(more, "") << "a second accept with a queued client printed something";
  EXPECT_GE(accepted, 0);
  EXPECT_GE(accepted_at_once, 0);
  for (int fd : {client, queued})
    close(fd);
  for (s32 fd : {accepted, accepted_at_once})
    net_close(fd);
}

struct ErrorCase {
  const char* name;
  std::function<s32()> call;
  s32 expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
  *out << c.name;
}


int UnboundSocket()
{
  return net_socket(AF_INET, SOCK_STREAM, 0);
}

const ErrorCase kErrorCases[] = {
    {"SocketOfUnknownFamily", [] { return net_socket(9999, SOCK_STREAM, 0); }, -EAFNOSUPPORT},
    {"SetOptionOnNoSocket",
     [] {
       int yes = 1;
       return net_setsockopt(-1, SOL_SOCKET, SO_REUSEADDR, &yes, 4);
     },
     -EBADF},
    {"BindToPortInUse",
     [] {
       Listener taken;
       sockaddr_in address{};
       address.sin_family = AF_INET;
       address.sin_port = htons(taken.port);
       address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
       const int second = UnboundSocket();
       const s32 result = net_bind(second, reinterpret_cast<sockaddr*>(&address), 16);
       net_close(second);
       return result;
     },
     -EADDRINUSE},
    {"ListenOnNoSocket", [] { return net_listen(-1, 0); }, -EBADF},
    {"AcceptOnSocketNotListening",
     [] {
       const int fd = UnboundSocket();
       const s32 result = net_accept(fd, nullptr, nullptr);
       net_close(fd);
       return result;
     },
     -EINVAL},
    {"SendOnNoSocket", [] { return net_send(-1, "x", 1, 0); }, -EBADF},
    {"SendOfNegativeSize", [] { return net_send(0, "x", -1, 0); }, -EINVAL},
    {"ReceiveOnNoSocket",
     [] {
       char byte;
       return net_recv(-1, &byte, 1, 0);
     },
     -EBADF},
    {"ReceiveOfNegativeLength",
     [] {
       char byte;
       return net_recv(0, &byte, -1, 0);
     },
     -EINVAL},
    {"ShutdownOfNoSocket", [] { return net_shutdown(-1, SHUT_WR); }, -EBADF},
    {"ShutdownOfUnconnectedSocket",
     [] {
       const int fd = UnboundSocket();
       const s32 result = net_shutdown(fd, SHUT_WR);
       net_close(fd);
       return result;
     },
     -ENOTCONN},
    {"CloseOfNoSocket", [] { return net_close(-1); }, -EBADF},
};

class HostNetError : public ::testing::TestWithParam<ErrorCase> {
};

TEST_P(HostNetError, ReportsNegatedErrorNumber)
{
  EXPECT_EQ(GetParam().call(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(HostNet, HostNetError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostNet, StackStartsWithoutError)
{
  EXPECT_EQ(net_init(), 0);
}

}  // namespace

// The host's stand-in for the console's sockets.
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <network.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A socket listening on 127.0.0.1 at a port the host picks.
struct Listener {
  Listener()
  {
    fd = net_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || net_bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        net_listen(fd, 0) != 0)
      return;
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener()
  {
    if (fd >= 0)
      net_close(fd);
  }

  // A plain host client connected to this listener.
  int Connect() const
  {
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      return -1;
    }
    return client;
  }

  int fd = -1;
  unsigned short port = 0;
};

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

// Standard error redirected into a pipe while it lives, so a test can read what was said.
class StderrCapture {
public:
  StderrCapture()
  {
    if (pipe(pipe_ends_) != 0)
      return;
    fflush(stderr);
    saved_ = dup(2);
    dup2(pipe_ends_[1], 2);
    close(pipe_ends_[1]);
  }
  ~StderrCapture() { Finish(); }

  bool Active() const { return saved_ >= 0; }

  // Waits for the next whole line (without its line feed).
  std::string ReadLine()
  {
    std::string line;
    char c;
    while (read(pipe_ends_[0], &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  // Puts standard error back and returns what was said and not read yet.
  std::string Finish()
  {
    if (saved_ < 0)
      return "";
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    fcntl(pipe_ends_[0], F_SETFL, O_NONBLOCK);
    std::string rest;
    char text[512];
    ssize_t length;
    while ((length = read(pipe_ends_[0], text, sizeof text)) > 0)
      rest.append(text, static_cast<size_t>(length));
    close(pipe_ends_[0]);
    return rest;
  }

private:
  int pipe_ends_[2] = {-1, -1};
  int saved_ = -1;
};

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
  const s32 second = net_bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  net_close(fd);
  const std::string said = capture.Finish();

  EXPECT_EQ(first, -EADDRINUSE);
  EXPECT_EQ(second, -EADDRINUSE);
  const std::string line =
      ": port " + std::to_string(holder.port) + " is in use; waiting until it is free\n";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << "said more than once: " << said;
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

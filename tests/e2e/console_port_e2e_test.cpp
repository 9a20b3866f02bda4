// Where the program's console listens on the host. TEVTEST_PORT places it on a port of its
// own (every other end-to-end test runs that way, side by side), any port from 1 to 65535,
// one the system picks (0), on every interface or on one address only; unset, the program
// listens on the console's own port 16784; a value that is no such place stops it with a
// line saying so, instead of a silent fallback to 16784.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using std::chrono::seconds;

const seconds kHangGuard{90 * TEVTEST_TIME_FACTOR};  // only against a hang

struct BadPort {
  const char* name;
  const char* value;
  const char* reason = "not a port: N or ADDR:N, with N from 1 to 65535 or 0 for any free port, "
                       "and ADDR an IPv4 address such as 127.0.0.1";
};

void PrintTo(const BadPort& bad, std::ostream* out)
{
  *out << bad.name;
}

const BadPort kBadPorts[] = {
    {"Empty", "", "empty (unset it for the default)"},
    {"Word", "abc"},
    {"OneTooLarge", "65536"},
    {"Huge", "99999999999999999999"},
    {"Negative", "-1"},
    {"WithPlusSign", "+8080"},
    {"LeadingSpace", " 8080"},
    {"TrailingText", "8080x"},
    {"Hexadecimal", "0x1f90"},
    {"AddressWithoutPort", "127.0.0.1:"},
    {"PortWithoutAddress", ":8080"},
    {"AddressWithPortTooLarge", "127.0.0.1:65536"},
    {"AddressWithNegativePort", "127.0.0.1:-1"},
    {"AddressAlone", "127.0.0.1"},
    {"HostName", "localhost:8080"},
    {"AddressOfThreeParts", "127.0.1:8080"},
    {"AddressPartTooLarge", "256.0.0.1:8080"},
    {"TwoPorts", "127.0.0.1:80:80"},
    {"Ipv6Address", "[::1]:8080"},
    {"SpaceBeforePort", "127.0.0.1: 8080"},
};

class ConsolePortNotAPortNumber : public ::testing::TestWithParam<BadPort> {
};

TEST_P(ConsolePortNotAPortNumber, StopsTheProgramWithALineAndStatus2)
{
  const std::string value = GetParam().value;
  ProgramRun run({"TEVTEST_PORT=" + value, "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  ASSERT_TRUE(run.Started());
  const int status = run.WaitForExit(kHangGuard);
  ASSERT_NE(status, -1) << "the program did not stop: " << run.Stderr();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(run.Stderr(), "tevtest: TEVTEST_PORT=" + value + ": " + GetParam().reason + "\n");
  EXPECT_EQ(run.Stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Values, ConsolePortNotAPortNumber, ::testing::ValuesIn(kBadPorts),
                         [](const auto& info) { return std::string(info.param.name); });

// An address of no interface of this host can never be bound: the program stops at once
// instead of trying again for ever.
TEST(ConsolePortUnbindable, AddressOfNoInterfaceStopsTheProgramWithALineAndStatus2)
{
  const std::string value = "192.0.2.1:0";  // TEST-NET-1, never a local address
  ProgramRun run({"TEVTEST_PORT=" + value, "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  ASSERT_TRUE(run.Started());
  const int status = run.WaitForExit(kHangGuard);
  ASSERT_NE(status, -1) << "the program did not stop: " << run.Stderr();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(run.Stderr(), "tevtest: TEVTEST_PORT=" + value + ": cannot bind " + value + ": " +
                              std::strerror(EADDRNOTAVAIL) + "\n");
}

// A place the console's port may take, and where the program then says it listens.
struct Place {
  const char* name;
  const char* value;
  const char* address;  // as the program says it
  unsigned port;        // 0: one the system picks
};

void PrintTo(const Place& place, std::ostream* out)
{
  *out << place.value;
}

const Place kPlaces[] = {
    {"LowestPort", "1", "0.0.0.0", 1},
    {"HighestPort", "65535", "0.0.0.0", 65535},
    {"AnyFreePort", "0", "0.0.0.0", 0},
    {"LoopbackLowestPort", "127.0.0.1:1", "127.0.0.1", 1},
    {"LoopbackHighestPort", "127.0.0.1:65535", "127.0.0.1", 65535},
    {"LoopbackAnyFreePort", "127.0.0.1:0", "127.0.0.1", 0},
};

// Whether a plain socket of this process may bind the port on every interface. A port in
// use counts as bindable: the program waits for it.
bool MayBind(unsigned port)
{
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound =
      bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno != EACCES;
  close(probe);
  return bound;
}

bool Connects(const char* address, unsigned port)
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &peer.sin_addr);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
  close(fd);
  return connected;
}

// The line saying where the program waits for its client, without its line feed; empty if
// none came within the guard time. A fixed port still in use by another run is waited for
// first (with a line saying so), so the line is looked for among all.
std::string WaitingLine(ProgramRun& run, std::chrono::seconds guard)
{
  const std::string prefix = "tevtest: waiting for a client on ";
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string said = run.Stderr();
    const std::size_t at = said.find(prefix);
    if (at != std::string::npos && said.find('\n', at) != std::string::npos)
      return said.substr(at, said.find('\n', at) - at);
    if (!run.Running())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "";
}

class ConsolePortPlaced : public ::testing::TestWithParam<Place> {
};

TEST_P(ConsolePortPlaced, ListensThereSaysWhereAndServesAClient)
{
  const Place& place = GetParam();
  if (place.port != 0 && !MayBind(place.port))
    GTEST_SKIP() << "this user may not bind port " << place.port
                 << " (it needs root, or net.ipv4.ip_unprivileged_port_start at most "
                 << place.port << ")";
  ProgramRun run({"TEVTEST_PORT=" + std::string(place.value), "TEVTEST_PRESS_HOME_AFTER_SCANS=0"});
  ASSERT_TRUE(run.Started());
  const std::string line = WaitingLine(run, kHangGuard);
  const std::string prefix = "tevtest: waiting for a client on " + std::string(place.address) + ":";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix) << run.Stderr();
  const std::string port_text = line.substr(prefix.size());
  ASSERT_FALSE(port_text.empty());
  ASSERT_EQ(port_text.find_first_not_of("0123456789"), std::string::npos) << line;
  const unsigned port = static_cast<unsigned>(std::stoul(port_text));
  if (place.port != 0) {
    EXPECT_EQ(port, place.port);
  } else {
    EXPECT_NE(port, 0u);
    EXPECT_LE(port, 65535u);
  }
  // On one address only: another loopback address of this host finds nobody there.
  if (std::string(place.address) != "0.0.0.0") {
    EXPECT_FALSE(Connects("127.0.0.2", port)) << "it listens on more than " << place.address;
  }

  ConsoleClient client(static_cast<unsigned short>(port));
  ASSERT_TRUE(client.Connected()) << "nobody listens on port " << port;
  const std::string text = client.ReadUntilClosed(kHangGuard);
  EXPECT_EQ(text.substr(0, 13), "Hello world!\n");
  ASSERT_GE(text.size(), 17u);
  EXPECT_EQ(text.substr(text.size() - 17), "Shutting down...\n");
  const int status = run.WaitForExit(kHangGuard);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Values, ConsolePortPlaced, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// The only test that needs the console's own port; it waits its turn for it.
TEST(ConsolePortUnplaced, WithoutTevtestPortTheProgramListensOn16784)
{
  ProgramRun run({"TEVTEST_PRESS_HOME_AFTER_SCANS=0"}, ConsolePort::kUnplaced);
  ASSERT_TRUE(run.Started());
  ASSERT_EQ(run.Port(), 16784);
  ASSERT_EQ(run.FirstStderrLine(kHangGuard), "tevtest: waiting for a client on 0.0.0.0:16784");
  ConsoleClient client(run);
  ASSERT_TRUE(client.Connected());
  const std::string text = client.ReadUntilClosed(kHangGuard);
  EXPECT_EQ(text.substr(0, 13), "Hello world!\n");
  ASSERT_GE(text.size(), 17u);
  EXPECT_EQ(text.substr(text.size() - 17), "Shutting down...\n");
  const int status = run.WaitForExit(kHangGuard);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

// Test harness and network console.
#include "common/benchrig.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <network.h>

namespace {

// The record of the test in progress.
struct TestStatus {
  TestStatus(const char* file_, int line_)
      : num_passes(0), num_failures(0), num_subtests(0), file(file_), line(line_)
  {
  }

  long long num_passes;
  long long num_failures;
  long long num_subtests;  // always num_passes + num_failures
  const char* file;
  int line;
};

static_assert(sizeof(long long) == 8, "test counters are signed 64-bit");

constexpr unsigned short kConsolePort = 16784;
constexpr int kSockaddrInSize = 16;
// Console text is formatted into this many bytes on the stack: at most 4095 characters
// and the terminator.
constexpr int kTextBufferSize = 4096;
// At the close, what the client sent is read and dropped in pieces of this size, each waited
// for at most this long, for at most a few seconds in all: a client that never closes costs
// one wait, a chatty one at most the whole time, however much it sends.
constexpr int kDrainPieceSize = 1024;
constexpr int kDrainWaitSeconds = 1;
constexpr std::chrono::seconds kDrainTime{3};

TestStatus status(nullptr, 0);
int number_of_tests = 0;
long long number_of_subtests = 0;
int number_of_tests_passed = 0;
long long number_of_subtests_passed = 0;

// Whether the whole text of an over-long message ends in a line feed. Only texts that do
// not fit the buffer come here, so only they pay for a second formatting on the heap.
bool OverlongTextEndsInLineFeed(const char* str, va_list args, int length)
{
  auto text = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.get(), static_cast<std::size_t>(length) + 1, str, args);
  return text[length - 1] == '\n';
}

// Sends until everything is out; after an error the rest of the text is dropped silently,
// for there is nobody to tell.
void SendToClient(const char* text, int length)
{
  int sent = 0;
  do {
    const int result = net_send(client_socket, text + sent, length - sent, 0);
    if (result < 0 || (result == 0 && length > 0))
      return;
    sent += result;
  } while (sent < length);
}

// The program never reads from its client, and closing a socket that holds unread input
// resets the connection: the client then loses everything it had not read yet, the
// closing line included. So the sending side is ended first (the client sees the end of
// the stream after the last line), then what the client sent is read and dropped until it
// closes too, sends nothing for a wait, or the drain's time is over.
void DrainClient()
{
  net_shutdown(client_socket, SHUT_WR);
  struct timeval wait = {kDrainWaitSeconds, 0};
  net_setsockopt(client_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char discarded[kDrainPieceSize];
  const auto end = std::chrono::steady_clock::now() + kDrainTime;
  while (net_recv(client_socket, discarded, sizeof discarded, 0) > 0) {
    if (std::chrono::steady_clock::now() >= end)
      return;
  }
}

}  // namespace

int client_socket = 0;
int server_socket = 0;

extern "C" __attribute__((weak)) void OSReport(const char*, ...)
{
}

void privStartTest(const char* file, int line)
{
  status = TestStatus(file, line);
  ++number_of_tests;
}

void privTestPassed()
{
  ++status.num_subtests;
  ++status.num_passes;
}

void privTestFailed(const char* file, int line, const std::string& fail_msg)
{
  ++status.num_subtests;
  ++status.num_failures;
  network_printf("Subtest %lld failed in %s on line %d: %s\n", status.num_subtests, file, line,
                 fail_msg.c_str());
}

void privEndTest()
{
  if (status.num_failures == 0) {
    network_printf("Test %d passed (%lld subtests)\n", number_of_tests, status.num_subtests);
    ++number_of_tests_passed;
  } else {
    network_printf("Test %d failed (%lld subtests, %lld failures)\n", number_of_tests,
                   status.num_subtests, status.num_failures);
  }
  number_of_subtests += status.num_subtests;
  number_of_subtests_passed += status.num_passes;
}

void network_init()
{
  struct sockaddr_in my_name;
  std::memset(&my_name, 0, sizeof my_name);
  my_name.sin_family = AF_INET;
  my_name.sin_port = htons(kConsolePort);
  my_name.sin_addr.s_addr = htonl(INADDR_ANY);

  net_init();
  server_socket = net_socket(AF_INET, SOCK_STREAM, 0);

  int yes = 1;
  net_setsockopt(server_socket, SOL_SOCKET, SO_REUSEADDR, &yes, 4);

  // The port may still be held for a moment after an earlier run; try until it is ours.
  while (net_bind(server_socket, reinterpret_cast<struct sockaddr*>(&my_name), kSockaddrInSize) <
         0) {
  }

  net_listen(server_socket, 0);

  struct sockaddr_in client_info;
  socklen_t ssize = kSockaddrInSize;
  client_socket =
      net_accept(server_socket, reinterpret_cast<struct sockaddr*>(&client_info), &ssize);

  network_printf("Hello world!\n");
}

void network_printf(const char* str, ...)
{
  va_list args;
  va_start(args, str);
  network_vprintf(str, args);
  va_end(args);
}

void network_vprintf(const char* str, va_list args)
{
  char buffer[kTextBufferSize];
  va_list args_again;
  va_copy(args_again, args);

  int len = std::vsnprintf(buffer, sizeof buffer, str, args);
  if (len < 0) {
    buffer[0] = '\0';
    len = 0;
  } else if (len >= kTextBufferSize) {
    // Cut to what fits, but keep the line feed of the last line so the next line does not
    // run into it.
    const bool line_feed = OverlongTextEndsInLineFeed(str, args_again, len);
    len = kTextBufferSize - 1;
    if (line_feed)
      buffer[len - 1] = '\n';
  }
  va_end(args_again);

  SendToClient(buffer, len);
  OSReport("%s", buffer);
}

void network_shutdown()
{
  DrainClient();
  net_close(client_socket);
  net_close(server_socket);
}

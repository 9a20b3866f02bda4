/*
 * Redirects the console's client socket to one end of a local socket pair, so that a test can read
 * back what the console sends, and keeps formatted debug reports in a list. SetUp makes the pair
 * and empties the list; TearDown closes both ends. Received drains what has arrived, so a text is
 * returned only once.
 */
#include "console_capture.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <host/net_hook.h>

#include "common/benchrig.h"

std::vector<std::string>& ReportHook::Texts()
{
  static std::vector<std::string> texts;
  return texts;
}

extern "C" void OSReport(const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  va_list again;
  // Measuring the text uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  va_end(args);
  ReportHook::Texts().push_back(text);
}

void ConsoleCapture::SetUp()
{
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0) << std::strerror(errno);
  console_end_ = ends[0];
  client_end_ = ends[1];
  // Without this, Received would block after the last byte instead of stopping.
  ASSERT_EQ(fcntl(client_end_, F_SETFL, O_NONBLOCK), 0);
  saved_client_socket_ = client_socket;
  client_socket = console_end_;
  ReportHook::Clear();
}

void ConsoleCapture::TearDown()
{
  HostNetLimitSendSize(0);
  client_socket = saved_client_socket_;
  if (console_end_ >= 0)
    close(console_end_);
  HangUp();
}

std::string ConsoleCapture::Received()
{
  // A send has queued all its bytes before network_printf returns, so whatever was sent
  // is already readable here.
  std::string text;
  char chunk[8192];
  for (;;) {
    const ssize_t got = client_end_ >= 0 ? read(client_end_, chunk, sizeof chunk) : 0;
    if (got <= 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

void ConsoleCapture::HangUp()
{
  if (client_end_ >= 0)
    close(client_end_);
  client_end_ = -1;
}

int ConsoleCapture::OpenAndCloseEmptyTest()
{
  privStartTest(__FILE__, __LINE__);
  privEndTest();
  const std::string line = Received();
  int number = 0;
  // Rebuilding the whole line from its number also catches extra output, such as text left unread
  // before the call.
  if (std::sscanf(line.c_str(), "Test %d", &number) != 1 ||
      line != "Test " + std::to_string(number) + " passed (0 subtests)\n")
    ADD_FAILURE() << "unexpected summary of an empty test: " << line;
  return number;
}

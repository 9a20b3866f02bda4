// The console's port, placed on another host port (and address) so that several runs can
// listen side by side.
#include "console_port.h"

#include <host/net_hook.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The port the program listens on, as the console knows it.
constexpr unsigned kConsolePort = 16784;

std::mutex placement_mutex;
bool placement_decided = false;           // guarded by placement_mutex
std::optional<ConsolePlace> placement;    // guarded by placement_mutex; none: stays 16784
const char* placement_text = nullptr;     // guarded by placement_mutex; TEVTEST_PORT's value
int console_socket = -1;                  // guarded by placement_mutex

std::optional<unsigned> ParsePortNumber(std::string_view text)
{
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return value;
}

// Called with placement_mutex held.
void DecideFromEnvironment()
{
  placement_decided = true;
  const char* text = std::getenv("TEVTEST_PORT");
  if (text == nullptr) return;
  placement_text = text;
  placement = ParseConsolePlace(text);
  if (!placement) {
    std::fprintf(stderr,
                 "tevtest: TEVTEST_PORT=%s: not a port: N or ADDR:N, with N from 1 to 65535 "
                 "or 0 for any free port, and ADDR an IPv4 address such as 127.0.0.1\n",
                 text);
    std::exit(2);
  }
}

}  // namespace

std::optional<ConsolePlace> ParseConsolePlace(std::string_view text)
{
  ConsolePlace place;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    // inet_pton takes exactly four decimal parts, no more and no less.
    const std::string address(text.substr(0, colon));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
    place.address = parsed;
    text.remove_prefix(colon + 1);
  }
  const std::optional<unsigned> port = ParsePortNumber(text);
  if (!port) return std::nullopt;
  place.port = *port;
  return place;
}

bool HostNetPlaceConsolePort(std::string_view where)
{
  std::optional<ConsolePlace> place;
  if (!where.empty()) {
    place = ParseConsolePlace(where);
    if (!place) return false;
  }
  std::lock_guard lock(placement_mutex);
  placement_decided = true;
  placement = place;
  placement_text = nullptr;
  return true;
}

const sockaddr* PlaceConsolePort(const sockaddr* name, socklen_t namelen, sockaddr_in* placed,
                                 bool* console)
{
  *console = false;
  if (name == nullptr || namelen < static_cast<socklen_t>(sizeof(sockaddr_in)) ||
      name->sa_family != AF_INET)
    return name;
  std::memcpy(placed, name, sizeof *placed);
  if (ntohs(placed->sin_port) != kConsolePort) return name;
  *console = true;
  std::optional<ConsolePlace> place;
  {
    std::lock_guard lock(placement_mutex);
    if (!placement_decided) DecideFromEnvironment();
    place = placement;
  }
  if (!place) return name;
  placed->sin_port = htons(static_cast<uint16_t>(place->port));
  if (place->address) placed->sin_addr = *place->address;
  return reinterpret_cast<const sockaddr*>(placed);
}

void RefuseUnbindablePlace(const std::string& address, int error)
{
  std::lock_guard lock(placement_mutex);
  if (placement_text == nullptr || !placement || error == EADDRINUSE) return;
  std::fprintf(stderr, "tevtest: TEVTEST_PORT=%s: cannot bind %s: %s\n", placement_text,
               address.c_str(), std::strerror(error));
  std::exit(2);
}

void NoteConsoleSocket(int socket)
{
  std::lock_guard lock(placement_mutex);
  console_socket = socket;
}

void ForgetConsoleSocket(int socket)
{
  std::lock_guard lock(placement_mutex);
  if (console_socket == socket) console_socket = -1;
}

bool IsConsoleSocket(int socket)
{
  std::lock_guard lock(placement_mutex);
  return socket >= 0 && console_socket == socket;
}

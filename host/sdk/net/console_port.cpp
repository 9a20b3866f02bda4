// The console's port, placed on another host port so that several runs can listen side
// by side.
#include "console_port.h"

#include <host/net_hook.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// The port the program listens on, as the console knows it.
constexpr unsigned kConsolePort = 16784;

std::mutex placement_mutex;
bool placement_decided = false;
unsigned placed_port = 0;  // 0: the console's port stays where it is

// A port number in plain decimal digits, 1 to 65535.
std::optional<unsigned> ParsePort(const char* text) {
  if (*text == '\0') return std::nullopt;
  unsigned long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(*c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<unsigned>(value);
}

// Called with placement_mutex held.
void DecideFromEnvironment() {
  placement_decided = true;
  const char* text = std::getenv("TEVTEST_PORT");
  if (text == nullptr) return;
  const std::optional<unsigned> port = ParsePort(text);
  if (!port) {
    std::fprintf(stderr, "%s: TEVTEST_PORT=\"%s\" is not a port number (1 to 65535)\n",
                 program_invocation_short_name, text);
    std::exit(2);
  }
  placed_port = *port;
}

}  // namespace

void HostNetPlaceConsolePort(int host_port) {
  std::lock_guard lock(placement_mutex);
  placement_decided = true;
  placed_port = host_port > 0 && host_port <= 65535 ? static_cast<unsigned>(host_port) : 0;
}

const sockaddr* PlaceConsolePort(const sockaddr* name, socklen_t namelen, sockaddr_in* placed) {
  unsigned port;
  {
    std::lock_guard lock(placement_mutex);
    if (!placement_decided) DecideFromEnvironment();
    port = placed_port;
  }
  if (port == 0 || name == nullptr || namelen < static_cast<socklen_t>(sizeof(sockaddr_in)) ||
      name->sa_family != AF_INET)
    return name;
  std::memcpy(placed, name, sizeof *placed);
  if (ntohs(placed->sin_port) != kConsolePort) return name;
  placed->sin_port = htons(static_cast<uint16_t>(port));
  return reinterpret_cast<const sockaddr*>(placed);
}

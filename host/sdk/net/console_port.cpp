// The console's port, placed on another host port (and address) so that several runs can
// listen side by side.
#include "console_port.h"

#include <host/net_hook.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "settings/settings.h"

namespace {

// The port the program listens on, as the console knows it.
constexpr unsigned kConsolePort = 16784;

std::mutex placement_mutex;
bool placement_decided = false;  // guarded by placement_mutex
// Guarded by placement_mutex; none: the console's port stays 16784.
std::optional<tevsettings::ConsolePlace> placement;
std::string placement_text;  // guarded by placement_mutex; TEVTEST_PORT's value, if it placed
int console_socket = -1;     // guarded by placement_mutex

// Called with placement_mutex held.
void DecideFromEnvironment()
{
  placement_decided = true;
  placement = tevsettings::Read(tevsettings::kPort);
  if (placement) placement_text = placement->written;
}

}  // namespace

bool HostNetPlaceConsolePort(std::string_view where)
{
  std::optional<tevsettings::ConsolePlace> place;
  if (!where.empty()) {
    place = tevsettings::ParseConsolePlace(where);
    if (!place) return false;
  }
  std::lock_guard lock(placement_mutex);
  placement_decided = true;
  placement = place;
  placement_text.clear();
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
  std::optional<tevsettings::ConsolePlace> place;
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
  std::string value;
  {
    std::lock_guard lock(placement_mutex);
    if (placement_text.empty() || error == EADDRINUSE) return;
    value = placement_text;
  }
  tevsettings::Refuse(tevsettings::kPort.name, value,
                      "cannot bind " + address + ": " + std::strerror(error));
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

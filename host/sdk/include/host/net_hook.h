// Host-only test hooks of the socket stand-in (no such calls exist on the console).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Makes every later net_send pass at most max_bytes bytes to the host, so a send of a
// longer block comes back short, as a real network stack may do under load. Zero or a
// negative value removes the limit.
void HostNetLimitSendSize(int max_bytes);

// Calls `observer` with the bytes of every net_send as far as the host took them, on the
// sending thread, before net_send returns (a capture records the program's text so); nullptr
// removes it.
using HostNetSendObserver = void (*)(const char* bytes, size_t size);
void HostNetObserveSends(HostNetSendObserver observer);

// Binds to the console's port 16784 go where `where` says, written as TEVTEST_PORT is (see
// network.h: "N", "0", "ADDR:N", "ADDR:0"); an empty text lets them bind 16784 again. A text
// that is no such place changes nothing and returns false. Once called, the environment
// variable TEVTEST_PORT (which does the same for a whole process) is no longer read.
bool HostNetPlaceConsolePort(std::string_view where);

// One call of the socket stand-in, with what the caller passed, before any placement of
// the console's port.
struct HostNetCall {
  std::string name;  // "net_bind"
  // The socket the call acts on; for net_socket the socket it made, for net_init -1.
  int socket = -1;
  // The other arguments, per call:
  //   net_init        (none)
  //   net_socket      domain, type, protocol
  //   net_setsockopt  level, optname, optlen, and the value: the int of a 4-byte option,
  //                   the microseconds of a struct timeval option, absent for others
  //   net_bind        namelen, and for a name of sockaddr_in size: family, port and
  //                   address, the last two in host byte order
  //   net_listen      backlog
  //   net_accept      *addrlen on entry, -1 without one
  //   net_send        size, flags (the bytes are in `data`)
  //   net_recv        len, flags
  //   net_shutdown    how
  //   net_close       (none)
  std::vector<long long> args;
  std::string data;  // net_send: the bytes passed (at most size)
  int result = 0;
};

// Starts a new record: from now on every call is kept, in the order the calls return.
void HostNetStartRecording();
// Ends the record; the calls kept so far stay readable until the next start.
void HostNetStopRecording();
// The calls kept so far. Safe to call while another thread makes calls.
std::vector<HostNetCall> HostNetRecordedCalls();

// Where the console's port 16784 lies on the host: TEVTEST_PORT or HostNetPlaceConsolePort.
#pragma once

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

// The address to bind for `name`: `name` itself, unless it is an IPv4 address with the
// console's port and that port is placed elsewhere; then a copy with the host port (and
// address), kept in *placed. *console tells whether `name` asked for the console's port.
// The first call reads TEVTEST_PORT, unless the hook decided before.
const sockaddr* PlaceConsolePort(const sockaddr* name, socklen_t namelen, sockaddr_in* placed,
                                 bool* console);

// After a failed bind of the console's port to `address`: when TEVTEST_PORT placed it, a
// reason other than a port in use (which the program waits out) ends the process with
// status 2 and a line, since trying again cannot help (an address not of this host, a port
// this user may not bind).
void RefuseUnbindablePlace(const std::string& address, int error);

// The socket bound to the console's port, as net_bind reports it; forgotten at its close.
void NoteConsoleSocket(int socket);
void ForgetConsoleSocket(int socket);
bool IsConsoleSocket(int socket);

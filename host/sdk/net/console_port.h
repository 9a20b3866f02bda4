// Where the console's port 16784 lies on the host: TEVTEST_PORT or HostNetPlaceConsolePort.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

// The address to bind for `name`: `name` itself, unless it is an IPv4 address with the
// console's port and that port is placed elsewhere; then a copy with the host port, kept
// in *placed. The first call reads TEVTEST_PORT, unless the hook decided before, and ends
// the process with status 2 when its value is not a port number.
const sockaddr* PlaceConsolePort(const sockaddr* name, socklen_t namelen, sockaddr_in* placed);

// Sockets of the console SDK, host edition: the same calls over the host's BSD sockets.
// Every call returns a negative value on error (the negated error number), as the SDK does.
#pragma once

#include <gctypes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host's network stack is always up; reports success.
s32 net_init(void);
s32 net_socket(u32 domain, u32 type, u32 protocol);
s32 net_setsockopt(s32 s, u32 level, u32 optname, const void* optval, socklen_t optlen);
// A failed bind is said once on standard error for each reason, and takes a moment (about
// 20 ms) before it returns, because the program retries it at once until it succeeds.
//
// On the host, the console's port 16784 can be placed elsewhere with the environment
// variable TEVTEST_PORT: `N` (1 to 65535) binds host port N instead, `0` a free port that the
// system picks, and `ADDR:N` or `ADDR:0` the same on the one IPv4 address ADDR only (such as
// 127.0.0.1) instead of the address asked for. Any other value ends the process with status
// 2 and a line on standard error, at the first bind to 16784.
s32 net_bind(s32 s, struct sockaddr* name, socklen_t namelen);
s32 net_listen(s32 s, u32 backlog);
// Blocks until a client connects. Before it blocks, one line on standard error names the
// address and port being listened on, `waiting for a client on ADDR:PORT` (the port bound,
// so also the one the system picked): always on the console's port, on other ports only when
// no client is waiting yet. Once the console's port has its client it listens no longer, so
// another client is refused at once instead of waiting in vain (the program accepts one).
s32 net_accept(s32 s, struct sockaddr* addr, socklen_t* addrlen);
// A send to a connection the peer has closed fails with a negative result; it never
// raises SIGPIPE.
s32 net_send(s32 s, const void* data, s32 size, u32 flags);
// Returns the number of bytes received, 0 at the end of the stream; with the option
// SO_RCVTIMEO set (a struct timeval) a wait longer than that fails with -EAGAIN.
s32 net_recv(s32 s, void* mem, s32 len, u32 flags);
// Ends one or both directions of a connection (SHUT_RD, SHUT_WR, SHUT_RDWR).
s32 net_shutdown(s32 s, u32 how);
// On the host, closing a connection that holds unread input resets it, and the peer loses
// what it has not received yet; the console's stack delivers it. So a connection whose
// sending side was ended (net_shutdown) is closed only once the peer has received all that
// was sent, has closed its end, or about 5 s have passed; what arrives meanwhile is dropped.
s32 net_close(s32 s);

#ifdef __cplusplus
}
#endif

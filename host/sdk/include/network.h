// Sockets of the console SDK, host edition: the same calls over the host's BSD sockets.
// Every call returns a negative value on error (the negated error number), as the SDK does.
#pragma once

#include <gctypes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host's network stack is always up; reports success.
s32 net_init(void);
s32 net_socket(u32 domain, u32 type, u32 protocol);
s32 net_setsockopt(s32 s, u32 level, u32 optname, const void* optval, socklen_t optlen);
s32 net_bind(s32 s, struct sockaddr* name, socklen_t namelen);
s32 net_listen(s32 s, u32 backlog);
// Blocks until a client connects. When none is waiting yet, one line on standard error
// names the address and port being listened on.
s32 net_accept(s32 s, struct sockaddr* addr, socklen_t* addrlen);
// A send to a connection the peer has closed fails with a negative result; it never
// raises SIGPIPE.
s32 net_send(s32 s, const void* data, s32 size, u32 flags);
s32 net_close(s32 s);

#ifdef __cplusplus
}
#endif

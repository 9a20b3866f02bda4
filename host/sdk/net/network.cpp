// Sockets of the console SDK over the host's BSD sockets.
#include <network.h>

#include <host/net_hook.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int send_size_limit = 0;

// The SDK reports errors as negative numbers; here the negated errno of the failed call.
s32 SdkResult(long result) {
  if (result >= 0) return static_cast<s32>(result);
  return errno > 0 ? -errno : -1;
}

// Tells a person who started the program by hand why nothing happens: it listens and
// waits. Silent when a client is already queued, because then accept returns at once.
void AnnounceWaitForClient(int listening_socket) {
  pollfd pending{listening_socket, POLLIN, 0};
  if (poll(&pending, 1, 0) != 0) return;

  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(listening_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return;
  char address[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
  std::fprintf(stderr, "%s: waiting for a client on %s:%u\n", program_invocation_short_name,
               address, static_cast<unsigned>(ntohs(local.sin_port)));
  std::fflush(stderr);
}

// A bind that fails because another process holds the port is retried by the program
// until it succeeds. Say so once, and let each failed attempt take a moment, so that the
// wait neither looks like a hang nor burns a core.
void ReportBusyPort(const sockaddr* name, socklen_t namelen) {
  static bool reported = false;
  if (!reported && name != nullptr && namelen >= static_cast<socklen_t>(sizeof(sockaddr_in)) &&
      name->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(name);
    std::fprintf(stderr, "%s: port %u is in use; waiting until it is free\n",
                 program_invocation_short_name, static_cast<unsigned>(ntohs(in->sin_port)));
    std::fflush(stderr);
    reported = true;
  }
  usleep(20000);
}

}  // namespace

void HostNetLimitSendSize(int max_bytes) { send_size_limit = max_bytes > 0 ? max_bytes : 0; }

extern "C" {

s32 net_init(void) { return 0; }

s32 net_socket(u32 domain, u32 type, u32 protocol) {
  return SdkResult(
      socket(static_cast<int>(domain), static_cast<int>(type), static_cast<int>(protocol)));
}

s32 net_setsockopt(s32 s, u32 level, u32 optname, const void* optval, socklen_t optlen) {
  return SdkResult(
      setsockopt(s, static_cast<int>(level), static_cast<int>(optname), optval, optlen));
}

s32 net_bind(s32 s, struct sockaddr* name, socklen_t namelen) {
  const int result = bind(s, name, namelen);
  if (result < 0 && errno == EADDRINUSE) {
    const int error = errno;
    ReportBusyPort(name, namelen);
    errno = error;
  }
  return SdkResult(result);
}

s32 net_listen(s32 s, u32 backlog) { return SdkResult(listen(s, static_cast<int>(backlog))); }

s32 net_accept(s32 s, struct sockaddr* addr, socklen_t* addrlen) {
  AnnounceWaitForClient(s);
  int result;
  do result = accept(s, addr, addrlen);
  while (result < 0 && errno == EINTR);
  return SdkResult(result);
}

s32 net_send(s32 s, const void* data, s32 size, u32 flags) {
  if (size < 0) return -EINVAL;
  size_t length = static_cast<size_t>(size);
  if (send_size_limit > 0 && length > static_cast<size_t>(send_size_limit))
    length = static_cast<size_t>(send_size_limit);
  // On the host a send to a connection the peer has closed raises SIGPIPE, which would end
  // the process; the console only reports an error, so the signal is always suppressed.
  ssize_t result;
  do result = send(s, data, length, static_cast<int>(flags) | MSG_NOSIGNAL);
  while (result < 0 && errno == EINTR);
  return SdkResult(result);
}

s32 net_close(s32 s) { return SdkResult(close(s)); }

}  // extern "C"

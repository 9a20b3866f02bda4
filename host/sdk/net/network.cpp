// Sockets of the console SDK over the host's BSD sockets.
#include <network.h>

#include <host/net_hook.h>

#include "call_record.h"
#include "console_port.h"
#include "settings/settings.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every setting of the stand-in is checked as the program starts, before main: a bad value
// stops it before it listens for a client, whenever the setting is used later.
[[maybe_unused]] const bool settings_checked_at_start = (tevsettings::CheckAll(), true);

int send_size_limit = 0;
std::atomic<HostNetSendObserver> send_observer{nullptr};

// The sockets whose sending side the program has ended, until their close.
std::mutex sending_ended_mutex;
std::set<int> sending_ended;  // guarded by sending_ended_mutex
// How long a close waits at most for the peer to receive what was sent.
constexpr std::chrono::seconds kLingerTime{5};

// The SDK reports errors as negative numbers; here the negated errno of the failed call.
s32 SdkResult(long result) {
  if (result >= 0) return static_cast<s32>(result);
  return errno > 0 ? -errno : -1;
}

// Keeps the call in the test record, if one is being made, and returns its result.
s32 Recorded(const char* name, int socket, std::vector<long long> args, s32 result,
             std::string data = {}) {
  if (CallRecordActive()) {
    const int error = errno;
    RecordCall(HostNetCall{name, socket, std::move(args), std::move(data), result});
    errno = error;
  }
  return result;
}

bool ClientIsWaiting(int listening_socket) {
  pollfd pending{listening_socket, POLLIN, 0};
  return poll(&pending, 1, 0) != 0;
}

// Tells a person who started the program by hand why nothing happens, and a client that
// started it where it listens (the port may be one the system picked): it listens and waits.
void AnnounceWaitForClient(int listening_socket) {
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

const sockaddr_in* AsIpv4(const sockaddr* name, socklen_t namelen) {
  if (name == nullptr || namelen < static_cast<socklen_t>(sizeof(sockaddr_in)) ||
      name->sa_family != AF_INET)
    return nullptr;
  return reinterpret_cast<const sockaddr_in*>(name);
}

std::string AddressText(const sockaddr* name, socklen_t namelen) {
  const sockaddr_in* in = AsIpv4(name, namelen);
  if (in == nullptr)
    return name == nullptr ? "no address"
                           : "an address of family " + std::to_string(name->sa_family);
  char address[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &in->sin_addr, address, sizeof address);
  return std::string(address) + ":" + std::to_string(ntohs(in->sin_port));
}

// A failed bind is retried by the program at once until it succeeds. Say why once for each
// reason, and let each failed attempt take a moment, so that the wait neither looks like a
// hang nor burns a core.
void ReportFailedBind(const sockaddr* name, socklen_t namelen, int error) {
  static std::mutex mutex;
  static std::set<int> reported;
  {
    std::lock_guard lock(mutex);
    if (reported.insert(error).second) {
      const sockaddr_in* in = AsIpv4(name, namelen);
      if (error == EADDRINUSE && in != nullptr)
        std::fprintf(stderr, "%s: port %u is in use; waiting until it is free\n",
                     program_invocation_short_name, static_cast<unsigned>(ntohs(in->sin_port)));
      else
        std::fprintf(stderr, "%s: cannot bind %s: %s; trying again\n",
                     program_invocation_short_name, AddressText(name, namelen).c_str(),
                     std::strerror(error));
      std::fflush(stderr);
    }
  }
  usleep(20000);
}

std::vector<long long> BindArgs(const sockaddr* name, socklen_t namelen) {
  std::vector<long long> args{static_cast<long long>(namelen)};
  if (name != nullptr && namelen == static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(name);
    args.insert(args.end(), {in->sin_family, ntohs(in->sin_port), ntohl(in->sin_addr.s_addr)});
  }
  return args;
}

std::vector<long long> OptionArgs(u32 level, u32 optname, const void* optval, socklen_t optlen) {
  std::vector<long long> args{level, optname, static_cast<long long>(optlen)};
  if (optval == nullptr) return args;
  if (optlen == sizeof(int)) {
    int value;
    std::memcpy(&value, optval, sizeof value);
    args.push_back(value);
  } else if (optlen == sizeof(timeval)) {
    timeval value;
    std::memcpy(&value, optval, sizeof value);
    args.push_back(static_cast<long long>(value.tv_sec) * 1000000 + value.tv_usec);
  }
  return args;
}

// Whether the peer's acknowledgements still lack bytes sent on the socket (the end of the
// stream included).
bool PeerLacksSentBytes(int socket) {
  int queued = 0;
  return ioctl(socket, SIOCOUTQ, &queued) == 0 && queued > 0;
}

// Reads and drops what has arrived; false once the peer has closed or the connection has
// gone (nothing more is to be waited for).
bool DropArrivedInput(int socket) {
  char discarded[4096];
  for (;;) {
    const ssize_t got = recv(socket, discarded, sizeof discarded, MSG_DONTWAIT);
    if (got > 0) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

// The console's close hands what is still unsent to its network stack, which delivers it.
// The host's close, when input is unread, resets the connection, and the peer loses what it
// has not received yet. So a socket whose sending side was ended is closed only once the
// peer has received everything, has closed, or a few seconds have passed; what it sends
// meanwhile is read and dropped. A peer that never reads still holds the close that long.
void LingerUntilDelivered(int socket) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + kLingerTime;
  const int error = errno;
  while (PeerLacksSentBytes(socket) && DropArrivedInput(socket)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    // Acknowledgements wake no poll: look again every few milliseconds.
    pollfd input{socket, POLLIN, 0};
    poll(&input, 1, static_cast<int>(std::min<long long>(left.count(), 5)));
  }
  errno = error;
}

// Forgets that the socket's sending side was ended; true if it was. Also called for each new
// socket, in case an old one with its number was closed by other means than net_close.
bool TakeSendingEnded(int socket) {
  std::lock_guard lock(sending_ended_mutex);
  return sending_ended.erase(socket) != 0;
}

}  // namespace

void HostNetLimitSendSize(int max_bytes) { send_size_limit = max_bytes > 0 ? max_bytes : 0; }

void HostNetObserveSends(HostNetSendObserver observer) { send_observer.store(observer); }

extern "C" {

s32 net_init(void) { return Recorded("net_init", -1, {}, 0); }

s32 net_socket(u32 domain, u32 type, u32 protocol) {
  const s32 result = SdkResult(
      socket(static_cast<int>(domain), static_cast<int>(type), static_cast<int>(protocol)));
  TakeSendingEnded(result);
  ForgetConsoleSocket(result);
  return Recorded("net_socket", result, {domain, type, protocol}, result);
}

s32 net_setsockopt(s32 s, u32 level, u32 optname, const void* optval, socklen_t optlen) {
  const s32 result =
      SdkResult(setsockopt(s, static_cast<int>(level), static_cast<int>(optname), optval, optlen));
  return Recorded("net_setsockopt", s, OptionArgs(level, optname, optval, optlen), result);
}

s32 net_bind(s32 s, struct sockaddr* name, socklen_t namelen) {
  sockaddr_in placed;
  bool console = false;
  const sockaddr* target = PlaceConsolePort(name, namelen, &placed, &console);
  const s32 result = SdkResult(bind(s, target, namelen));
  if (result < 0 && console) RefuseUnbindablePlace(AddressText(target, namelen), -result);
  if (result < 0) ReportFailedBind(target, namelen, -result);
  if (result == 0 && console) NoteConsoleSocket(s);
  return Recorded("net_bind", s, BindArgs(name, namelen), result);
}

s32 net_listen(s32 s, u32 backlog) {
  return Recorded("net_listen", s, {backlog}, SdkResult(listen(s, static_cast<int>(backlog))));
}

s32 net_accept(s32 s, struct sockaddr* addr, socklen_t* addrlen) {
  const long long length_on_entry = addrlen != nullptr ? static_cast<long long>(*addrlen) : -1;
  const bool console = IsConsoleSocket(s);
  // Silent on other ports when a client is already queued, because then accept returns at
  // once.
  if (console || !ClientIsWaiting(s)) AnnounceWaitForClient(s);
  int result;
  do result = accept(s, addr, addrlen);
  while (result < 0 && errno == EINTR);
  // Ending the listening socket's receiving side stops it listening (queued clients are
  // reset, new ones refused) while it stays open for the program's close.
  if (result >= 0 && console) shutdown(s, SHUT_RD);
  if (result >= 0) {
    TakeSendingEnded(result);
    ForgetConsoleSocket(result);
  }
  return Recorded("net_accept", s, {length_on_entry}, SdkResult(result));
}

s32 net_send(s32 s, const void* data, s32 size, u32 flags) {
  std::string bytes;
  if (CallRecordActive() && data != nullptr && size > 0)
    bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
  if (size < 0) return Recorded("net_send", s, {size, flags}, -EINVAL);
  size_t length = static_cast<size_t>(size);
  if (send_size_limit > 0 && length > static_cast<size_t>(send_size_limit))
    length = static_cast<size_t>(send_size_limit);
  // On the host a send to a connection the peer has closed raises SIGPIPE, which would end
  // the process; the console only reports an error, so the signal is always suppressed.
  ssize_t result;
  do result = send(s, data, length, static_cast<int>(flags) | MSG_NOSIGNAL);
  while (result < 0 && errno == EINTR);
  if (result > 0)
    if (HostNetSendObserver observe = send_observer.load(std::memory_order_acquire))
      observe(static_cast<const char*>(data), static_cast<size_t>(result));
  return Recorded("net_send", s, {size, flags}, SdkResult(result), std::move(bytes));
}

s32 net_recv(s32 s, void* mem, s32 len, u32 flags) {
  if (len < 0) return Recorded("net_recv", s, {len, flags}, -EINVAL);
  ssize_t result;
  do result = recv(s, mem, static_cast<size_t>(len), static_cast<int>(flags));
  while (result < 0 && errno == EINTR);
  return Recorded("net_recv", s, {len, flags}, SdkResult(result));
}

s32 net_shutdown(s32 s, u32 how) {
  const s32 result = SdkResult(shutdown(s, static_cast<int>(how)));
  if (result == 0 && how == SHUT_WR) {
    std::lock_guard lock(sending_ended_mutex);
    sending_ended.insert(s);
  }
  return Recorded("net_shutdown", s, {how}, result);
}

s32 net_close(s32 s) {
  ForgetConsoleSocket(s);
  if (TakeSendingEnded(s)) LingerUntilDelivered(s);
  return Recorded("net_close", s, {}, SdkResult(close(s)));
}

}  // extern "C"

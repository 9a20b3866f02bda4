// The socket stand-in's host-only hooks: the record of calls that tests read, and the
// console's port placed on another host port.
#include <cerrno>
#include <string>
#include <vector>

#include <network.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <host/net_hook.h>

#include "net_test_support.h"

namespace {

// Asks the system which port a socket really got, which is how a test learns the port after a bind
// to port 0. The address starts zeroed, so a socket with no port yet, or a failed getsockname,
// gives 0.
unsigned short LocalPort(int fd)
{
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

sockaddr_in LoopbackAddress(unsigned short port)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

TEST(HostNetRecord, KeepsEveryCallWithWhatWasPassedAndWhatCameBack)
{
  HostNetStartRecording();
  const s32 listening = net_socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  net_setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &one, 4);
  // The record folds this struct into one number of microseconds: 2 * 1000000 + 500 = 2000500, as
  // expected below.
  const timeval wait{2, 500};
  net_setsockopt(listening, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address = LoopbackAddress(0);
  net_bind(listening, reinterpret_cast<sockaddr*>(&address), 16);
  net_listen(listening, 3);
  // Connects before net_accept is called: the listen backlog completes the connection, so one
  // thread can play both ends without blocking.
  const int client = ConnectToLoopback(LocalPort(listening));
  ASSERT_GE(client, 0);
  sockaddr_in peer{};
  socklen_t peer_size = 16;
  const s32 accepted = net_accept(listening, reinterpret_cast<sockaddr*>(&peer), &peer_size);
  net_send(accepted, "hi\n", 3, 0);
  // Puts one byte in the stream so that net_recv returns at once; its record then shows the 8
  // bytes asked for and a result of 1.
  ASSERT_EQ(write(client, "x", 1), 1);
  char buffer[8];
  net_recv(accepted, buffer, sizeof buffer, 0);
  net_shutdown(accepted, SHUT_WR);
  net_close(accepted);
  net_close(listening);
  HostNetStopRecording();
  net_close(-1);  // after the end of the record
  close(client);

  // Each entry holds the name, the socket, the numeric arguments, the bytes sent and the result.
  // Addresses appear in host byte order, and net_bind shows the requested port 0, not the one
  // picked. Received bytes are not kept: net_recv has an empty text although "x" arrived.
  const std::vector<HostNetCall> expected = {
      {"net_socket", listening, {AF_INET, SOCK_STREAM, 0}, "", listening},
      {"net_setsockopt", listening, {SOL_SOCKET, SO_REUSEADDR, 4, 1}, "", 0},
      {"net_setsockopt",
       listening,
       {SOL_SOCKET, SO_RCVTIMEO, static_cast<long long>(sizeof(timeval)), 2000500},
       "",
       0},
      {"net_bind", listening, {16, AF_INET, 0, INADDR_LOOPBACK}, "", 0},
      {"net_listen", listening, {3}, "", 0},
      {"net_accept", listening, {16}, "", accepted},
      {"net_send", accepted, {3, 0}, "hi\n", 3},
      {"net_recv", accepted, {8, 0}, "", 1},
      {"net_shutdown", accepted, {SHUT_WR}, "", 0},
      {"net_close", accepted, {}, "", 0},
      {"net_close", listening, {}, "", 0},
  };
  // Read after the stop, so stopping must keep the record; the later net_close(-1) must not be in
  // it.
  EXPECT_EQ(HostNetRecordedCalls(), expected);

  HostNetStartRecording();
  EXPECT_TRUE(HostNetRecordedCalls().empty()) << "a new record starts empty";
  HostNetStopRecording();
}

// A placed console port: a bind to 16784 binds the host port, the record keeps what the
// program asked for, and binds to other ports stay where they are.
TEST(HostNetRecord, ConsolePortIsPlacedOnTheHostPort)
{
  const unsigned short host_port = FreePort();
  ASSERT_NE(host_port, 0);
  ASSERT_TRUE(HostNetPlaceConsolePort(std::to_string(host_port)));
  HostNetStartRecording();
  const s32 console = net_socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(16784);
  const s32 bound = net_bind(console, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const s32 other = net_socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any_port = LoopbackAddress(0);
  net_bind(other, reinterpret_cast<sockaddr*>(&any_port), sizeof any_port);
  HostNetStopRecording();
  HostNetPlaceConsolePort("");

  EXPECT_EQ(bound, 0);
  EXPECT_EQ(LocalPort(console), host_port);
  // Both sockets are still open here, so the system cannot have picked the console's host port for
  // the other one.
  EXPECT_NE(LocalPort(other), host_port);
  EXPECT_NE(LocalPort(other), 0);
  const std::vector<HostNetCall> calls = HostNetRecordedCalls();
  ASSERT_GE(calls.size(), 2u);
  // Entry 0 is the console's net_socket, so its bind is entry 1.
  EXPECT_EQ(calls[1],
            (HostNetCall{"net_bind", console, {16, AF_INET, 16784, INADDR_LOOPBACK}, "", 0}));
  net_close(console);
  net_close(other);
}

}  // namespace

#include "console_session.h"

#include <network.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "common/benchrig.h"
#include "net_test_support.h"

namespace {

constexpr std::chrono::seconds kGuard{20};  // only against a hang

}  // namespace

// Every step of the console's set-up: the stack started, one TCP socket, SO_REUSEADDR as
// an int 1 of length 4, the bind to port 16784 on every interface with a length of 16, a
// backlog of 0, one accept with room for a 16-byte address, then the greeting, the first
// bytes that are sent.
std::vector<HostNetCall> ExpectedSetUp(int listening, int client)
{
  return {
      {"net_init", -1, {}, "", 0},
      {"net_socket", listening, {AF_INET, SOCK_STREAM, 0}, "", listening},
      {"net_setsockopt", listening, {SOL_SOCKET, SO_REUSEADDR, 4, 1}, "", 0},
      {"net_bind", listening, {16, AF_INET, 16784, INADDR_ANY}, "", 0},
      {"net_listen", listening, {0}, "", 0},
      {"net_accept", listening, {16}, "", client},
      {"net_send", client, {13, 0}, "Hello world!\n", 13},
  };
}

void ConsoleSession::SetUp()
{
  saved_client_socket_ = client_socket;
  saved_server_socket_ = server_socket;
  ASSERT_TRUE(HostNetPlaceConsolePort("127.0.0.1:0"));
  HostNetStartRecording();
}

void ConsoleSession::TearDown()
{
  if (init_.joinable()) {
    // A network_init that never got its client waits in accept: ending the listening
    // socket wakes it.
    if (!WaitForInit(std::chrono::milliseconds(0)) && ListeningSocket() >= 0)
      shutdown(ListeningSocket(), SHUT_RDWR);
    if (WaitForInit(kGuard)) {
      init_.join();
    } else {
      ADD_FAILURE() << "network_init never returned";
      init_.detach();
    }
  }
  if (init_done_ && *init_done_ && !shut_down_) {
    close(client_socket);
    close(server_socket);
  }
  HostNetStopRecording();
  HostNetPlaceConsolePort("");
  client_socket = saved_client_socket_;
  server_socket = saved_server_socket_;
}

void ConsoleSession::PlaceOnPort(unsigned short port)
{
  port_ = port;
  ASSERT_TRUE(HostNetPlaceConsolePort(std::to_string(port)));
}

unsigned short ConsoleSession::port()
{
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    for (const HostNetCall& call : HostNetRecordedCalls()) {
      if (call.name != "net_listen" || call.result != 0)
        continue;
      sockaddr_in local{};
      socklen_t length = sizeof local;
      if (getsockname(call.socket, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        port_ = ntohs(local.sin_port);
    }
    if (port_ == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

void ConsoleSession::StartInit()
{
  init_done_ = std::make_shared<std::atomic<bool>>(false);
  init_ = std::thread([done = init_done_] {
    network_init();
    *done = true;
  });
}

bool ConsoleSession::WaitForInit(std::chrono::milliseconds guard)
{
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (!*init_done_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return *init_done_;
}

int ConsoleSession::Open()
{
  StartInit();
  const int client = port() != 0 ? ConnectToLoopbackWithin(port_, kGuard) : -1;
  if (client < 0) {
    ADD_FAILURE() << "nobody listens on the console's port";
    return -1;
  }
  if (!WaitForInit(kGuard)) {
    ADD_FAILURE() << "network_init did not return after the client connected";
    close(client);
    return -1;
  }
  init_.join();
  return client;
}

void ConsoleSession::Shutdown()
{
  if (!shut_down_)
    network_shutdown();
  shut_down_ = true;
}

int ConsoleSession::ListeningSocket()
{
  for (const HostNetCall& call : HostNetRecordedCalls())
    if (call.name == "net_socket")
      return call.result;
  return -1;
}

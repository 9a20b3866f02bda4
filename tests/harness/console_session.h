// The network console opened for real: network_init on a thread of its own, its port
// placed on a loopback port that the system picks, every socket call recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <host/net_hook.h>

class ConsoleSession : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Places the console's port on this host port instead (before StartInit).
  void PlaceOnPort(unsigned short port);
  // Starts network_init on its own thread.
  void StartInit();
  // Whether network_init has returned, waiting up to the guard time for it.
  bool WaitForInit(std::chrono::milliseconds guard);
  // Takes the thread of a network_init that has returned.
  void JoinInit() { init_.join(); }
  // Starts network_init, connects a client and waits for network_init to return: the
  // client's socket, or -1 (the test has then failed).
  int Open();
  // network_shutdown, once.
  void Shutdown();

  // The host port that the console's port 16784 is placed on: once network_init listens,
  // waiting for that up to a guard time; 0 if it never did.
  unsigned short port();
  // The listening socket made by network_init, found in the record; -1 before.
  static int ListeningSocket();
  static std::vector<HostNetCall> Calls() { return HostNetRecordedCalls(); }

private:
  unsigned short port_ = 0;
  std::shared_ptr<std::atomic<bool>> init_done_;
  std::thread init_;
  bool shut_down_ = false;
  int saved_client_socket_ = 0;
  int saved_server_socket_ = 0;
};

// The calls network_init makes, in order, with the listening socket and the client socket
// it gets (from the record).
std::vector<HostNetCall> ExpectedSetUp(int listening, int client);

// Points the network console at one end of a local socket pair and collects what arrives
// at the other end, and what the debug-report hook receives.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Every text that OSReport received since the last Clear, in order. This test program
// defines OSReport itself, replacing the harness's empty default.
class ReportHook {
public:
  static std::vector<std::string>& Texts();
  static void Clear() { Texts().clear(); }
};

class ConsoleCapture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Everything the client end has received since the last call.
  std::string Received();
  // The client goes away: later sends find the connection closed.
  void HangUp();
  // Opens and closes a test without subtests and returns the number its summary line gives.
  int OpenAndCloseEmptyTest();

private:
  int console_end_ = -1;
  int client_end_ = -1;
  int saved_client_socket_ = 0;
};

// A console stand-in for the client's tests: listens on an ephemeral port of 127.0.0.1,
// accepts one client and replays a scripted stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tevclient::testing_support {

struct ScriptStep {
  std::string bytes;
  int pause_ms = 0;  // after sending
};

enum class AfterScript {
  Close,     // close the connection
  HoldOpen,  // keep it open and silent until the client goes away
  Trickle,   // keep sending "progress: 0\n" every 20 ms until the client goes away
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<ScriptStep> script, AfterScript after = AfterScript::Close);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Whether a client connected (valid once the client has ended).
  bool accepted() const { return accepted_; }

 private:
  void serve();

  std::vector<ScriptStep> script_;
  AfterScript after_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> accepted_{false};
  std::thread thread_;
};

// A port of 127.0.0.1 where a connection is refused for as long as this lives: it is bound
// but does not listen, so nobody else gets it meanwhile (no port is probed free and hoped to
// stay so).
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::uint16_t port_ = 0;
  int fd_ = -1;
};

// The stream of a run: greeting, `failures` placed before test `n`'s summary, 240 progress
// lines in test 1, summaries and the closing line.
struct ScriptedFailure {
  int test;
  long long subtest;
  std::string file;
  int line;
  std::string message;
};
std::string run_stream(const std::vector<ScriptedFailure>& failures, bool closing = true);

}  // namespace tevclient::testing_support

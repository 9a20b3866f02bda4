// A stranger holds the program's usual port: a client that spawns the program must follow the
// program it started, on the port it handed over, and never the stranger.
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "client_process.h"
#include "scripted_server.h"

namespace tevclient::testing_support {
namespace {

// Listens on 127.0.0.1:16784, if it can, and greets whoever connects with a passing run.
class Stranger {
 public:
  Stranger() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(16784);
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
    if (listening_) {
      thread_ = std::thread([this] {
        const std::string stream = run_stream({});
        while (true) {
          const int client = ::accept(fd_, nullptr, nullptr);
          if (client < 0) return;
          ++served_;
          ::send(client, stream.data(), stream.size(), MSG_NOSIGNAL);
          ::close(client);
        }
      });
    }
  }
  ~Stranger() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  bool listening() const { return listening_; }
  int served() const { return served_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
  std::atomic<int> served_{0};
  std::thread thread_;
};

TEST(ClientPort, ASpawnedProgramIsFollowedNotAStrangerOnTheUsualPort) {
  Stranger stranger;
  // When something else holds 16784 already, it is a stranger all the same.
  const std::string dir = scratch_directory();
  write_file(dir + "/stream", run_stream({{1, 3, "gxtest/tev.cpp", 1, "Got 1, expected 2"}}));
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH,
      {"--spawn", FAKE_TEVTEST_PATH, "--json", dir + "/r.json", "--overall-timeout", "20"},
      {"FAKE_TEVTEST_STREAM=" + dir + "/stream", "FAKE_TEVTEST_PORT_FILE=" + dir + "/port"});
  // The fake program's run has a failure; the stranger's has none.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const auto json = nlohmann::json::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(json["address"], "127.0.0.1:" + std::to_string(std::stoi(read_file(dir + "/port"))));
  EXPECT_EQ(json["tests"][0]["failures"].size(), 1u);
  if (stranger.listening()) {
    EXPECT_EQ(stranger.served(), 0);
  }
}

}  // namespace
}  // namespace tevclient::testing_support

// A stand-in for the test program, for the client's --spawn tests. Like the program on the
// host, it listens where TEVTEST_PORT says (the host port that the console's 16784 becomes).
// Configured by environment:
//   TEVTEST_PORT               where to listen: N, 0 (a free port), ADDR:N or ADDR:0 (on
//                              ADDR; else 127.0.0.1); else FAKE_TEVTEST_PORT, else 16784.
//                              Says "fake_tevtest: waiting for a client on ADDR:PORT" on
//                              standard error once it listens.
//   FAKE_TEVTEST_PORT          port to listen on when TEVTEST_PORT is not set
//   FAKE_TEVTEST_IGNORE_PORT   ignore TEVTEST_PORT, as an emulator would
//   FAKE_TEVTEST_PORT_FILE     write the port it listens on there
//   FAKE_TEVTEST_ARGS_FILE     write its arguments there, one per line
//   FAKE_TEVTEST_GPU_FILE      write the TEVTEST_GPU it was given there (nothing when unset)
//   FAKE_TEVTEST_COUNTER_FILE  counts the starts; FAKE_TEVTEST_STREAM_<n> (n = 1, 2, ...) is
//                              then sent on the n-th start when it exists
//   FAKE_TEVTEST_TRICKLE       after sending, keep sending failure lines every 5 ms
//   FAKE_TEVTEST_STREAM        file whose bytes are sent to the client
//   FAKE_TEVTEST_EXIT          exit status (default 0)
//   FAKE_TEVTEST_LISTEN_DELAY  milliseconds to wait before listening
//   FAKE_TEVTEST_NO_LISTEN     exit at once without listening
//   FAKE_TEVTEST_HOLD          after sending, keep the connection open and never exit
//   FAKE_TEVTEST_PID_FILE      write the process id there
//   FAKE_TEVTEST_ENV_FILE      write the TEVTEST_PORT it was given there
//   FAKE_TEVTEST_SAY           print this on standard error first
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int number_from_env(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int exit_status = number_from_env("FAKE_TEVTEST_EXIT", 0);
  if (const char* pid_file = std::getenv("FAKE_TEVTEST_PID_FILE")) {
    std::ofstream(pid_file) << getpid() << '\n';
  }
  if (const char* say = std::getenv("FAKE_TEVTEST_SAY")) {
    std::fprintf(stderr, "%s\n", say);
    std::fflush(stderr);
  }
  if (const char* env_file = std::getenv("FAKE_TEVTEST_ENV_FILE")) {
    const char* given = std::getenv("TEVTEST_PORT");
    std::ofstream(env_file) << (given ? given : "");
  }
  if (std::getenv("FAKE_TEVTEST_NO_LISTEN")) return exit_status;
  std::this_thread::sleep_for(
      std::chrono::milliseconds(number_from_env("FAKE_TEVTEST_LISTEN_DELAY", 0)));

  int start = 1;
  if (const char* counter = std::getenv("FAKE_TEVTEST_COUNTER_FILE")) {
    int before = 0;
    std::ifstream(counter) >> before;
    start = before + 1;
    std::ofstream(counter) << start << '\n';
  }
  if (const char* gpu_file = std::getenv("FAKE_TEVTEST_GPU_FILE")) {
    const char* gpu = std::getenv("TEVTEST_GPU");
    std::ofstream(gpu_file) << (gpu ? gpu : "");
  }
  if (const char* args_file = std::getenv("FAKE_TEVTEST_ARGS_FILE")) {
    std::ofstream out(args_file);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  const bool ignore_port = std::getenv("FAKE_TEVTEST_IGNORE_PORT") != nullptr;
  const char* port_text = ignore_port ? nullptr : std::getenv("TEVTEST_PORT");
  std::string host = "127.0.0.1";
  int port = number_from_env("FAKE_TEVTEST_PORT", 16784);
  if (port_text) {
    const std::string text = port_text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) host = text.substr(0, colon);
    port = std::atoi(text.c_str() + (colon == std::string::npos ? 0 : colon + 1));
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 0) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 99;
  }
  port = ntohs(address.sin_port);
  if (const char* port_file = std::getenv("FAKE_TEVTEST_PORT_FILE")) {
    std::ofstream(port_file) << port << '\n';
  }
  if (!ignore_port) {
    std::fprintf(stderr, "fake_tevtest: waiting for a client on %s:%d\n", host.c_str(), port);
    std::fflush(stderr);
  }
  const int client = ::accept(listener, nullptr, nullptr);
  std::string stream;
  const std::string numbered = "FAKE_TEVTEST_STREAM_" + std::to_string(start);
  const char* path = std::getenv(numbered.c_str());
  if (!path) path = std::getenv("FAKE_TEVTEST_STREAM");
  if (path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    stream = text.str();
  }
  for (std::size_t sent = 0; sent < stream.size();) {
    const ssize_t n = ::send(client, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  for (long long n = 1; std::getenv("FAKE_TEVTEST_TRICKLE"); ++n) {
    const std::string line =
        "Subtest " + std::to_string(n) + " failed in gxtest/tev.cpp on line 1: Got 1, expected 2\n";
    if (::send(client, line.data(), line.size(), MSG_NOSIGNAL) <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (std::getenv("FAKE_TEVTEST_HOLD")) {
    while (true) pause();
  }
  ::close(client);
  ::close(listener);
  return exit_status;
}

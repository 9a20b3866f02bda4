// What reading an input file (expectations, a results file as a baseline or --from-json)
// costs in memory, against its size: each case writes a file,
// reads it in a child process of its own (peak memory is per process) and reports the
// child's peak resident memory, the file's size and their ratio, and whether the file was
// taken or refused. The files are near the input cap (256 MiB) or as small as the one that
// first showed the cost. Goal: at most 4 times the size plus a constant, or refused.
//   input_memory_bench [FOLDER]   (default /tmp; about 1 GiB of files, removed at the end)
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/decide/baseline_reader.h"
#include "tools/decide/expectations.h"

namespace {

constexpr long long mebibyte = 1 << 20;

// Writes lines made by `line` (given their number from 1) until the file holds `bytes`.
void write_lines(const std::string& path, long long bytes, const std::function<std::string(long long)>& line,
                 const std::string& head, const std::string& tail) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fwrite(head.data(), 1, head.size(), out);
  long long written = static_cast<long long>(head.size() + tail.size());
  for (long long n = 1; written < bytes; ++n) {
    const std::string text = line(n);
    if (written + static_cast<long long>(text.size()) > bytes) break;
    std::fwrite(text.data(), 1, text.size(), out);
    written += static_cast<long long>(text.size());
  }
  std::fwrite(tail.data(), 1, tail.size(), out);
  std::fclose(out);
}

long long file_size(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  std::fseek(in, 0, SEEK_END);
  const long long size = std::ftell(in);
  std::fclose(in);
  return size;
}

using Reader = std::function<bool(const std::string& path)>;

bool read_expectations_file(const std::string& path) {
  std::string error;
  return tevclient::read_expectations(path, error).has_value();
}

bool read_baseline_file(const std::string& path) {
  std::string error;
  return tevclient::read_json_baseline(path, error).has_value();
}

// Reads the file in a child; its peak memory in bytes and whether the file was taken.
std::pair<long long, bool> read_in_child(const std::string& path, const Reader& reader) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {0, false};
  const pid_t child = fork();
  if (child == 0) {
    const bool taken = reader(path);
    const char answer = taken ? 'y' : 'n';
    (void)!write(pipe_ends[1], &answer, 1);
    _exit(0);
  }
  close(pipe_ends[1]);
  char answer = 'n';
  (void)!read(pipe_ends[0], &answer, 1);
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return {static_cast<long long>(usage.ru_maxrss) * 1024, answer == 'y'};
}

struct Case {
  const char* name;
  long long bytes;
  std::function<std::string(long long)> line;
  Reader reader = read_expectations_file;
  std::string head = "", tail = "";  // around the lines
};

// A failure of a results file, about 200 bytes, as the client writes them.
std::string results_failure(long long n) {
  return fmt::format("{}{{\"file\":\"gxtest/tev.cpp\",\"line\":120,\"message\":\"Mismatch on a={}, b=7, "
                     "c=1, d=0, shift=1 (0), bias=0 (0), op=Add (0), clamp=false: expected 5, got "
                     "6\",\"outcome\":\"fail\",\"reason\":\"\",\"subtest\":{}}}",
                     n == 1 ? "" : ",", n % 2048, n);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const Case cases[] = {
      {"8 MiB of `fail * /a/`", 8 * mebibyte, [](long long) { return std::string("fail * /a/\n"); }},
      {"250 MiB of `fail * /a/`", 250 * mebibyte, [](long long) { return std::string("fail * /a/\n"); }},
      {"250 MiB of distinct patterns", 250 * mebibyte,
       [](long long n) { return fmt::format("fail 1 {} /x{}/ # note {}\n", n, n, n); }},
      {"250 MiB of ranges with long notes", 250 * mebibyte,
       [](long long n) {
         std::string note;
         for (int i = 0; i < 16; ++i) note += "a long note that says why this subtest is known to fail ";
         return fmt::format("fail 1 {}-{} # {}\n", 7 * n, 7 * n + 5, note);
       }},
      {"20,000 patterns that match nothing", 20000 * 28,
       [](long long n) { return fmt::format("fail * /nothing here {:05}/\n", n); }},
      {"baseline: 250 MiB of failures", 250 * mebibyte, results_failure, read_baseline_file,
       R"({"format":"tevtest-client results","format_version":2,"tests":[{"number":1,"failures":[)",
       "]}]}"},
      {"baseline: 24 MB of failures", 24'000'000, results_failure, read_baseline_file,
       R"({"format":"tevtest-client results","format_version":2,"tests":[{"number":1,"failures":[)",
       "]}]}"},
      {"baseline: 250 MiB of {}", 250 * mebibyte,
       [](long long n) { return std::string(n == 1 ? "{}" : ",{}"); }, read_baseline_file,
       R"({"format":"tevtest-client results","tests":[)", "]}"},
  };
  std::printf("%-36s %12s %14s %8s  %s\n", "input file", "size", "peak memory", "ratio", "read");
  for (const Case& c : cases) {
    const std::string path = folder + "/input_memory_bench.txt";
    write_lines(path, c.bytes, c.line, c.head, c.tail);
    const long long size = file_size(path);
    const auto [peak, taken] = read_in_child(path, c.reader);
    std::printf("%-36s %8.1f MiB %10.1f MiB %7.2fx  %s\n", c.name, size / double(mebibyte),
                peak / double(mebibyte), static_cast<double>(peak) / static_cast<double>(size),
                taken ? "taken" : "refused");
    std::remove(path.c_str());
  }
}

// Times the one piece of work a full run cannot avoid: every capture zeroes the whole
// 1,351,680-byte test buffer before its EFB copy, about 127,000 times in a run.
// Prints the total time in seconds on one line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
  const long fills = argc > 1 ? std::atol(argv[1]) : 127000;
  constexpr std::size_t kBufferSize = 640 * 528 * 4;
  auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(32, kBufferSize));
  if (buffer == nullptr)
    return 1;

  unsigned sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < fills; ++i) {
    std::memset(buffer, 0, kBufferSize);
    buffer[(i * 4097) % kBufferSize] = static_cast<unsigned char>(i);  // keep each fill observable
    sum += buffer[(i * 8191) % kBufferSize];
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", elapsed.count());
  std::free(buffer);
  return sum == 0xFFFFFFFFu ? 2 : 0;
}

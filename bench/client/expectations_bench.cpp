// Expectation patterns against 1 MiB failure messages: matching is linear in the message,
// and the pattern size limit bounds the work per character. The slowest known kind of
// pattern is one whose automaton has too many states to cache ([ab]*a[ab]{n}c on random a
// and b), here as large as the limit lets it be.
#include <benchmark/benchmark.h>
#include <random>
#include <string>

#include "tools/decide/expectations.h"

namespace {

constexpr std::size_t message_bytes = 1 << 20;

std::string random_ab(std::size_t size) {
  std::mt19937 random(1);
  std::string text(size, 'a');
  for (char& c : text) c = "ab"[random() % 2];
  return text;
}

// The entry for `pattern`; the benchmark fails if it is refused.
std::optional<tevclient::Expectations> entry_for(const std::string& pattern, std::string& error) {
  return tevclient::parse_expectations("fail 1 /" + pattern + "/\n", "bench.txt", error);
}

// The largest n with [ab]*a[ab]{n}c within the limit.
std::string largest_uncacheable_pattern() {
  std::string error;
  for (int n = tevclient::max_pattern_size; n > 0; --n) {
    const std::string pattern = "[ab]*a[ab]{" + std::to_string(n) + "}c";
    if (entry_for(pattern, error)) return pattern;
  }
  return "a";
}

void match(benchmark::State& state, const std::string& pattern, const std::string& message) {
  std::string error;
  const auto known = entry_for(pattern, error);
  if (!known) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(known->match(1, 1, message));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
  state.SetLabel(pattern);
}

void BM_WorstPatternAtTheLimit(benchmark::State& state) {
  match(state, largest_uncacheable_pattern(), random_ab(message_bytes));
}
BENCHMARK(BM_WorstPatternAtTheLimit)->Unit(benchmark::kMillisecond);

void BM_NestedRepeats(benchmark::State& state) {
  match(state, "(a+)+$", std::string(message_bytes, 'a') + "!");
}
BENCHMARK(BM_NestedRepeats)->Unit(benchmark::kMillisecond);

void BM_LiteralText(benchmark::State& state) {
  match(state, "op=Subtract \\(1\\), bias=\\+0\\.5", random_ab(message_bytes));
}
BENCHMARK(BM_LiteralText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

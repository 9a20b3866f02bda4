// Expectation patterns against 1 MiB failure messages: matching is linear in the message,
// and the pattern size limit bounds the work per character. The slowest known kind of
// pattern is one whose automaton has too many states to cache ([ab]*a[ab]{n}c on random a
// and b), here as large as the limit lets it be.
// And a file of 20,000 patterns that match nothing against the 63,554 failures of a run in
// which every check fails: all patterns are searched at once, so the work grows with the
// failures, not with failures times patterns.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <random>
#include <string>
#include <vector>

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

// The same pattern among others: searched together, whose automaton runs out of room on this
// message, then each on its own.
void BM_WorstPatternAmongOthers(benchmark::State& state) {
  std::string error;
  const std::string file = "fail 1 /" + largest_uncacheable_pattern() + "/\nfail 1 /op=Add/\n";
  const auto known = tevclient::parse_expectations(file, "bench.txt", error);
  if (!known) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string message = random_ab(message_bytes);
  for (auto _ : state) benchmark::DoNotOptimize(known->match(1, 1, message));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_WorstPatternAmongOthers)->Unit(benchmark::kMillisecond);

void BM_NestedRepeats(benchmark::State& state) {
  match(state, "(a+)+$", std::string(message_bytes, 'a') + "!");
}
BENCHMARK(BM_NestedRepeats)->Unit(benchmark::kMillisecond);

void BM_LiteralText(benchmark::State& state) {
  match(state, "op=Subtract \\(1\\), bias=\\+0\\.5", random_ab(message_bytes));
}
BENCHMARK(BM_LiteralText)->Unit(benchmark::kMillisecond);

// The messages of a run in which every check fails: the sweep's, the random phase's and the
// konst test's kinds of message, with their numbers varied.
std::vector<std::string> failing_run_messages() {
  std::vector<std::string> messages;
  for (int v = -1024; v < 1023; ++v) messages.push_back(fmt::format("Got {}, expected {}", v + 1, v));
  for (int i = 0; i < 61440; ++i) {
    messages.push_back(fmt::format(
        "Mismatch on a={}, b={}, c={}, d=0, shift={}, bias={}, op={}, clamp={}: expected {}, got {}",
        i % 2048 - 1024, (i * 7) % 2048 - 1024, (i * 13) % 2048 - 1024, i % 4, i % 3, i % 2,
        i % 2 == 0, i % 255, i % 255 + 1));
  }
  for (int i = 0; i < 65; ++i) messages.push_back(fmt::format("konst test failed; actual {}, expected {}", i, i + 1));
  return messages;  // 2047 + 61440 + 65 = 63552, with the two compare checks below
}

void BM_TwentyThousandPatternsAgainstEveryFailureOfARun(benchmark::State& state) {
  std::string file;
  for (int i = 0; i < 20000; ++i) file += fmt::format("fail * /nothing like this {:05}/\n", i);
  std::string error;
  const auto known = tevclient::parse_expectations(file, "bench.txt", error);
  if (!known) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::string> messages = failing_run_messages();
  messages.push_back("Mismatch on run 0: expected 0, got 255");
  messages.push_back("Mismatch on run 1: expected 255, got 0");
  for (auto _ : state) {
    long long known_failures = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      known_failures += known->match(1, static_cast<long long>(i + 1), messages[i]) != nullptr;
    }
    if (known_failures != 0) state.SkipWithError("a pattern matched");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages.size()));
  state.SetLabel(fmt::format("{} failures, {} patterns", messages.size(), known->patterns.size()));
}
BENCHMARK(BM_TwentyThousandPatternsAgainstEveryFailureOfARun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

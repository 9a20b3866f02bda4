// The diagnosis of a run in which every check of both tests fails (63,554 failures: 63,489 of
// the combiner test, 65 of the konst test), as the client works it out once a run has ended.
// Every candidate set of mistakes is tried on every failure and on every check that passed.
// The goal: at most 2 s for the whole diagnosis.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "tools/analysis/diagnosis/checks.h"
#include "tools/analysis/diagnosis/diagnosis.h"
#include "tools/run/message_fields.h"
#include "tools/run/run_model.h"

namespace {

using tevclient::FailureFields;
using tevclient::RunModel;
using namespace tevclient::diagnosis;

constexpr const char* scales[] = {"1 (0)", "2 (1)", "4 (2)", "0.5 (3)"};
constexpr const char* biases[] = {"0 (0)", "+0.5 (1)", "-0.5 (2)"};
constexpr const char* ops[] = {"Add (0)", "Subtract (1)"};

std::string message_of(const Check& check, int measured) {
  const int expected = check_output(check);
  switch (check.kind) {
    case CheckKind::Sweep:
      return fmt::format("Got {}, expected {}", measured, expected);
    case CheckKind::Random: {
      const CombinerCase& in = check.inputs;
      return fmt::format(
          "Mismatch on a={}, b={}, c={}, d={}, shift={}, bias={}, op={}, clamp={}: expected {}, "
          "got {}",
          in.a, in.b, in.c, in.d, scales[in.scale], biases[in.bias], ops[in.op], in.clamp,
          expected, measured);
    }
    case CheckKind::Compare:
      return fmt::format("Mismatch on run {}: expected {}, got {}", check.value, expected, measured);
    case CheckKind::Konst:
      if (check.value == 64) return fmt::format("TevColorArg::Half test failed; actual {}", measured);
      return fmt::format("konst test failed; actual {}, expected {}", measured, expected);
  }
  return {};
}

// A run whose GPU reads each check's expected value plus `offset` (an offset no mistake makes,
// so that every candidate is tried to the end), or 0 everywhere when `zero`.
RunModel failing_run(int offset, bool zero) {
  RunModel model;
  double at = 0;
  model.add_line("Hello world!", at);
  tevclient::TestRecord whole;
  whole.number = 1;
  whole.closed = true;
  whole.subtests = 63489;
  for (int test = 1; test <= 2; ++test) {
    whole.number = test;
    whole.subtests = test == 1 ? 63489 : 65;
    const std::vector<Check> checks = checks_of_test(whole);
    long long failures = 0;
    for (std::size_t i = 0; i < checks.size(); ++i) {
      const int expected = check_output(checks[i]);
      const int measured = zero ? 0 : (expected + offset) & (test == 2 ? 0xFF : 0x3FF);
      if (measured == expected) continue;
      ++failures;
      model.add_line(fmt::format("Subtest {} failed in gxtest/tev.cpp on line 120: {}", i + 1,
                                 message_of(checks[i], measured)),
                     at += 0.001);
    }
    model.add_line(fmt::format("Test {} failed ({} subtests, {} failures)", test, checks.size(),
                               failures),
                   at += 0.001);
  }
  model.add_line("Shutting down...", at);
  return model;
}

// Diagnoses `model` once per iteration; the messages' fields are read once per run, before
// the diagnosis, and timed with it.
void Diagnose(benchmark::State& state, const RunModel& model) {
  long long failures = 0;
  for (const auto& test : model.tests()) failures += static_cast<long long>(test.failures.size());
  for (auto _ : state) {
    FailureFields fields;
    for (const auto& test : model.tests()) fields.read_test(test);
    const auto diagnosis = diagnose_run(model, fields);
    benchmark::DoNotOptimize(diagnosis.data());
  }
  state.counters["failures"] = static_cast<double>(failures);
}

void DiagnoseEveryCheckFailing(benchmark::State& state) { Diagnose(state, failing_run(3, false)); }
BENCHMARK(DiagnoseEveryCheckFailing)->Unit(benchmark::kMillisecond)->Iterations(3);

void DiagnoseACopyThatWritesNothing(benchmark::State& state) {
  Diagnose(state, failing_run(0, true));
}
BENCHMARK(DiagnoseACopyThatWritesNothing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

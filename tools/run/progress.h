// Progress of the combiner test's random phase, from its "progress: %x" lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tevclient {

// The random phase runs 61440 iterations and reports the iteration about to start every 256.
inline constexpr std::uint32_t random_phase_iterations = 61440;
// The combiner test's sweep, 2047 checks (the values -1024..1022), comes before its random
// phase; its compare check, two runs, after it.
inline constexpr long long sweep_checks = 2047;
inline constexpr long long compare_checks = 2;
// The konst test performs 64 selector checks and one check of the Half input.
inline constexpr long long konst_test_checks = 65;

class ProgressTracker {
 public:
  // A progress line of test `test` with value `value`, `at` seconds into the run.
  void update(int test, std::uint32_t value, double at);
  // The test ended: its random phase is over.
  void test_closed(int test);

  bool active() const { return active_; }
  int test() const { return test_; }
  std::uint32_t done() const { return done_; }
  std::uint32_t total() const { return random_phase_iterations; }
  // Iterations per second, once two progress lines are apart in time.
  std::optional<double> rate() const;
  // Seconds left at the current rate.
  std::optional<double> seconds_left() const;

 private:
  bool active_ = false;
  int test_ = 0;
  std::uint32_t first_value_ = 0;
  double first_at_ = 0;
  std::uint32_t done_ = 0;
  double last_at_ = 0;
};

// "0.4s", "12.3s", "4m 05s", "1h 02m".
std::string format_duration(double seconds);

// "1 failure", "2 failures"; "1 unexpected pass", "2 unexpected passes" with the plural given.
std::string counted(long long count, std::string_view singular);
std::string counted(long long count, std::string_view singular, std::string_view plural);

}  // namespace tevclient

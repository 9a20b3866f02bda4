/*
 * Estimates how fast the random phase runs and formats durations and counts for display. Each
 * update moves the latest point, while the first point of the phase stays fixed, so rate is an
 * average over the phase and seconds_left builds on it.
 */
#include "tools/run/progress.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tevclient {

void ProgressTracker::update(int test, std::uint32_t value, double at) {
  if (!active_ || test != test_ || value < done_) {
    // A new phase (or one that started over): measure the rate from here.
    active_ = true;
    test_ = test;
    first_value_ = value;
    first_at_ = at;
  }
  done_ = std::min(value, random_phase_iterations);
  last_at_ = at;
}

void ProgressTracker::test_closed(int test) {
  if (active_ && test == test_) active_ = false;
}

std::optional<double> ProgressTracker::rate() const {
  const double elapsed = last_at_ - first_at_;
  // Also keeps the unsigned subtraction below from wrapping.
  if (!active_ || done_ <= first_value_ || elapsed <= 0) return std::nullopt;
  return (done_ - first_value_) / elapsed;
}

std::optional<double> ProgressTracker::seconds_left() const {
  const auto per_second = rate();
  if (!per_second) return std::nullopt;
  // done_ is capped at the total, so this cannot go below zero. From 0 to 2560 in 2 seconds is
  // 1280 per second, leaving 58880 / 1280 = 46 seconds.
  return (random_phase_iterations - done_) / *per_second;
}

std::string format_duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Rounded down, so 59.96 shows as "59.9s" and not "60.0s".
  if (seconds < 60) return fmt::format("{:.1f}s", std::floor(seconds * 10) / 10);
  const auto whole = static_cast<long long>(seconds);
  if (whole < 3600) return fmt::format("{}m {:02}s", whole / 60, whole % 60);
  return fmt::format("{}h {:02}m", whole / 3600, whole / 60 % 60);
}

std::string counted(long long count, std::string_view singular) {
  return fmt::format("{} {}{}", count, singular, count == 1 ? "" : "s");
}

std::string counted(long long count, std::string_view singular, std::string_view plural) {
  return fmt::format("{} {}", count, count == 1 ? singular : plural);
}

}  // namespace tevclient

/*
 * Formats a clock time as ISO 8601 text in UTC, taking the calendar fields from the whole seconds
 * and the milliseconds from the remainder.
 */
#include "tools/run/run_report.h"

#include <ctime>
#include <fmt/format.h>

namespace tevclient {

std::string iso8601_utc(std::chrono::system_clock::time_point time, bool with_zone) {
  const auto since_epoch = time.time_since_epoch();
  // Rounds down, not towards zero, so the remainder stays within 0 to 999 even before 1970: -1 ms
  // becomes second -1 plus 999 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&whole, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis,
                     with_zone ? "Z" : "");
}

}  // namespace tevclient

/*
 * Formats a system-clock instant as RFC 3339 text in UTC, with a fraction only when there is one.
 */
#include "app/util.hpp"

#include <fmt/format.h>

namespace veltrix_lib::util {

std::string rfc3339_text(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
  // Rounds to the earlier day, so the time within the day is never negative: one nanosecond before
  // 1970 is day -1 at 23:59:59.999999999.
  const auto day = floor<days>(since_epoch);
  const year_month_day date{sys_days(day)};
  const int y = static_cast<int>(date.year());
  if (y < 0 || y > 9999) return "1970-01-01T00:00:00Z";
  const auto in_day = since_epoch - day;
  const hh_mm_ss<nanoseconds> clock_time{in_day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, static_cast<unsigned>(date.month()),
                                 static_cast<unsigned>(date.day()), clock_time.hours().count(),
                                 clock_time.minutes().count(), clock_time.seconds().count());
  if (auto fraction = clock_time.subseconds().count(); fraction != 0) {
    std::string digits = fmt::format("{:09}", fraction);
    // A nonzero fraction always leaves a digit standing: 5 ms is 005000000 and becomes 005.
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.';
    text += digits;
  }
  text += 'Z';
  return text;
}

std::string now_rfc3339() { return rfc3339_text(std::chrono::system_clock::now()); }

}  // namespace veltrix_lib::util

/*
 * Formats a Unix time by splitting it into a day number and a second within that day, turning the
 * day into a calendar date with integer arithmetic and appending the digits to one string. The
 * range check comes first and everything after relies on it: the year fits four digits and the
 * fraction nine.
 */
#include "core/civil_time.hpp"

#include <cstdint>

namespace veltrix {
namespace {

// Howard Hinnant's days-to-civil conversion, for days since 1970-01-01.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its shifted year. Day 0
  // becomes 719468: era 4, year of era 369, day of year 306, shifted month 10, which is 1 January
  // 1970.
  days += 719468;
  // An era is 400 years, or 146097 days. The adjustment rounds down for negative days, where plain
  // division would round towards zero.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February end the shifted year, so they belong to the next calendar year.
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::optional<std::string> rfc3339_utc(std::int64_t seconds, std::int64_t nanoseconds) {
  // -62167219200 is 0000-01-01T00:00:00Z, 253402300800 is 10000-01-01T00:00:00Z.
  if (seconds < -62167219200 || seconds >= 253402300800 || nanoseconds < 0 || nanoseconds >= 1'000'000'000) {
    return std::nullopt;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  // Rounds down, so the second within the day is never negative: -1 gives day -1 and second 86399,
  // written as 23:59:59.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  civil_from_days(days, year, month, day);
  const std::int64_t in_day = seconds - days * 86400;
  // Written digit by digit: a sync stamps every copy it writes, and a formatted print
  // costs more than the rest of a copy's record.
  std::string out;
  // The longest text, with nine fraction digits, has 30 characters.
  out.reserve(31);
  // `width` must not exceed 4, the size of the buffer; a value with more digits would lose its
  // leading ones.
  const auto digits = [&out](std::uint64_t value, int width) {
    char text[4];
    for (int i = width - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
    out.append(text, static_cast<std::size_t>(width));
  };
  digits(static_cast<std::uint64_t>(year), 4);
  out += '-';
  digits(month, 2);
  out += '-';
  digits(day, 2);
  out += 'T';
  digits(static_cast<std::uint64_t>(in_day / 3600), 2);
  out += ':';
  digits(static_cast<std::uint64_t>(in_day / 60 % 60), 2);
  out += ':';
  digits(static_cast<std::uint64_t>(in_day % 60), 2);
  if (nanoseconds != 0) {
    // Nine digits with the trailing zeros left out.
    char fraction[9];
    auto rest = static_cast<std::uint64_t>(nanoseconds);
    for (int i = 8; i >= 0; --i, rest /= 10) fraction[i] = static_cast<char>('0' + rest % 10);
    // The loop below stops because a non-zero fraction has a non-zero digit: 120000000 keeps 2
    // digits and is written ".12".
    std::size_t kept = 9;
    while (fraction[kept - 1] == '0') --kept;
    out += '.';
    out.append(fraction, kept);
  }
  out += 'Z';
  return out;
}

}  // namespace veltrix

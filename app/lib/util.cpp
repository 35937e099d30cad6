/*
 * Formats system-clock instants as RFC 3339 UTC text, falling back to kEpochText when the
 * conversion yields nothing.
 */
#include "app/lib/util.hpp"

#include "core/civil_time.hpp"

namespace veltrix_lib::util {

std::string rfc3339_text(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
  // Rounding down keeps the fraction non-negative before 1970: -0.25 s becomes -1 s plus 750000000
  // ns.
  const auto whole = floor<seconds>(since_epoch);
  return veltrix::rfc3339_utc(whole.count(), (since_epoch - whole).count()).value_or(veltrix::kEpochText);
}

std::string now_rfc3339() { return rfc3339_text(std::chrono::system_clock::now()); }

}  // namespace veltrix_lib::util

/*
 * Renders modification times as text; the stat overload converts its status and delegates to the
 * FileTime one.
 */
#include "app/sync/snapshot_time.hpp"

#include "core/civil_time.hpp"

namespace veltrix_lib::sync {

std::string snapshot_time(veltrix::platform::FileTime time) {
  if (time.seconds < 0) return veltrix::kEpochText;
  // When the conversion yields no value, callers get the epoch text, not an error.
  return veltrix::rfc3339_utc(time.seconds, time.nanoseconds).value_or(veltrix::kEpochText);
}

std::string snapshot_time(const struct stat& status) {
  return snapshot_time(veltrix::platform::modification_time(status));
}

}  // namespace veltrix_lib::sync

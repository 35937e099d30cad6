/*
 * Reads a file's modification time and converts it to milliseconds, clamping at both ends instead
 * of wrapping.
 */
#include "platform/file_time.hpp"

#include <limits>

namespace veltrix::platform {

FileTime modification_time(const struct stat& status) {
  return FileTime{static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

std::uint64_t system_time_to_unix_ms(FileTime time) {
  if (time.seconds < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(time.seconds);
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Tested before multiplying, as the product could wrap. Example: 2 s and 345,678,901 ns pass and
  // give 2000 + 345 = 2345.
  if (seconds > max / 1000) return max;
  const std::uint64_t whole = seconds * 1000;
  const auto fraction = static_cast<std::uint64_t>(time.nanoseconds < 0 ? 0 : time.nanoseconds / 1'000'000);
  return whole > max - fraction ? max : whole + fraction;
}

}  // namespace veltrix::platform

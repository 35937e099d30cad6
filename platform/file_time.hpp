#pragma once
// A file's last-write time as the file system keeps it, and the one conversion to the
// milliseconds since the Unix epoch that the interface sees and sends back.
#include <compare>
#include <cstdint>

#include <sys/stat.h>

namespace veltrix::platform {

// Seconds and nanoseconds since the Unix epoch (1970-01-01 UTC); negative seconds lie
// before it. `nanoseconds` is in [0, 1e9).
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// The modification time of `status` (st_mtim).
FileTime modification_time(const struct stat& status);

// Whole milliseconds since the epoch, truncated: seconds x 1000 plus nanoseconds /
// 1,000,000; 0 before the epoch; saturates at the u64 maximum. Integer arithmetic
// only, so no time point can overflow.
std::uint64_t system_time_to_unix_ms(FileTime time);

}  // namespace veltrix::platform

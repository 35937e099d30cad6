#pragma once
// The form in which snapshots and observations store a file's last-write time.
#include <string>

#include <sys/stat.h>

#include "platform/file_time.hpp"

namespace veltrix_lib::sync {

// The RFC 3339 UTC text of `time` (a fraction only when it has one);
// "1970-01-01T00:00:00Z" before 1970 or after the year 9999.
std::string snapshot_time(veltrix::platform::FileTime time);

// The same for the last-write time of `status`.
std::string snapshot_time(const struct stat& status);

}  // namespace veltrix_lib::sync

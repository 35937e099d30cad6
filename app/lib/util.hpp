#pragma once
// The current time as the text that activity logs, registries and answers store.
#include <chrono>
#include <string>

namespace veltrix_lib::util {

// `instant` in UTC as RFC 3339: "YYYY-MM-DDTHH:MM:SS", then "." and the nanoseconds
// without trailing zeros only when the sub-second part is not zero, then "Z". An
// instant outside the years 0 to 9999 gives "1970-01-01T00:00:00Z".
std::string rfc3339_text(std::chrono::system_clock::time_point instant);

// `rfc3339_text` of the system clock's current reading.
std::string now_rfc3339();

}  // namespace veltrix_lib::util

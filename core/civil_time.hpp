#pragma once
// The one formatter of UTC times as RFC 3339 text for saved files and events. Pure.
#include <cstdint>
#include <optional>
#include <string>

namespace veltrix {

// "YYYY-MM-DDTHH:MM:SS[.f]Z" for `seconds` and `nanoseconds` (in [0, 1e9)) since the
// Unix epoch: the fraction has one to nine digits, trailing zeros dropped, and is
// absent when the sub-second part is zero. None outside the years 0 to 9999.
std::optional<std::string> rfc3339_utc(std::int64_t seconds, std::int64_t nanoseconds);

// The text every caller writes when a time cannot be formatted.
inline constexpr const char* kEpochText = "1970-01-01T00:00:00Z";

}  // namespace veltrix

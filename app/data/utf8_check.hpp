#pragma once
// The UTF-8 check whose message the origins files and the agent translation both give.
#include <optional>
#include <string>
#include <string_view>

namespace veltrix_lib::commands::origins {

// "Invalid UTF-8: " and where the first ill-formed sequence of `bytes` lies, or none for
// valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace veltrix_lib::commands::origins

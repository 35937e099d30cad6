#pragma once
// Percent-encoding of URL paths with the URL Standard's path percent-encode set. Pure.
#include <string>
#include <string_view>

namespace veltrix {

// `text` with every control byte, non-ASCII byte, space and '"', "#", "<", ">", "?",
// "`", "{", "}" written "%XX" in upper-case hex; `segment` adds "/" and "%", so a
// segment can never add a path level or an escape of its own.
std::string percent_encode_path(std::string_view text, bool segment);

}  // namespace veltrix

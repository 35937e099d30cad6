#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). Pure.
#include <string>
#include <string_view>

namespace veltrix {

// The base64 text of `bytes`, built in one allocation that is never regrown, so a
// secret's encoding leaves no copy behind once the caller wipes the result.
std::string base64_encode(std::string_view bytes);

}  // namespace veltrix

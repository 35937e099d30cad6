#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). Pure.
#include <optional>
#include <string>
#include <string_view>

namespace veltrix {

// The base64 text of `bytes`, built in one allocation that is never regrown, so a
// secret's encoding leaves no copy behind once the caller wipes the result.
std::string base64_encode(std::string_view bytes);

// The bytes of `text` when it is canonical base64: a multiple of four characters of
// the standard alphabet, "=" only as the one or two last characters, and the unused
// bits of the last group zero. None for anything else (line breaks, missing padding,
// the URL-safe alphabet). The empty text is the empty byte string.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace veltrix

#pragma once
// Percent-decoding of URI text, as every front reads a request path or query.
#include <string>
#include <string_view>

namespace veltrix {

// `text` with every "%XX" escape turned into its byte, and "+" into a space when
// `plus_is_space`; an escape that is not two hex digits stays as it is.
std::string percent_decode(std::string_view text, bool plus_is_space);

}  // namespace veltrix

#pragma once
// The application/x-www-form-urlencoded form of query names and values (the WHATWG URL
// standard's): ASCII letters, digits and "*-._" kept, a space as "+", every other byte
// "%XX" in upper-case hex. Pure.
#include <string>
#include <string_view>

namespace veltrix {

// Appends the form-urlencoded `text` to `out`.
void append_form_urlencoded(std::string& out, std::string_view text);

// `text` form-urlencoded.
std::string form_urlencoded(std::string_view text);

}  // namespace veltrix

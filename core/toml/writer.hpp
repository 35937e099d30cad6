#pragma once
// A small TOML writer for flat documents of string entries: `key = "value"` lines
// with single-line basic strings, so any text reads back byte for byte.
#include <expected>
#include <string>
#include <string_view>

namespace veltrix::toml {

// `text` as a TOML basic string with its quotes: '"' and '\' escaped, line breaks
// and other control characters as escapes, everything else as written. Fails when
// `text` is not well-formed UTF-8, which TOML cannot hold.
std::expected<std::string, std::string> basic_string(std::string_view text);

// Appends the line `key = "value"` and a line break to `document`. Fails, leaving
// `document` unchanged, when `key` is not a bare key (ASCII letters, digits, "_"
// and "-", at least one) or `value` cannot be written.
std::expected<void, std::string> append_string_entry(std::string& document, std::string_view key,
                                                     std::string_view value);

}  // namespace veltrix::toml

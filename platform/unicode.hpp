#pragma once
// UTF-8 text helpers that the file formats rely on: strict validation, lossy decoding,
// trimming by the Unicode White_Space property and counting scalar values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::platform {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

// Decodes the scalar value starting at `pos` and advances `pos` past it. On an
// ill-formed sequence returns nothing and advances past its maximal valid prefix
// (at least one byte), which is the unit one replacement character stands for.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& pos);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string decode_lossy(std::string_view text);

// Appends the UTF-8 form of `scalar` (which must be a scalar value).
void append_utf8(std::string& out, char32_t scalar);

// The Unicode White_Space property (tab to carriage return, space, NEL, no-break
// space and the other Unicode spaces, the line and paragraph separators).
bool is_white_space(char32_t scalar);

// `text` without White_Space characters at the start, the end, or both. Ill-formed
// bytes are never white space.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// True when `text` is empty after trimming.
bool is_blank(std::string_view text);

// The number of scalar values in `text`; an ill-formed sequence counts as one.
std::size_t count_scalars(std::string_view text);

}  // namespace veltrix::platform

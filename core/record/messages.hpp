#pragma once
// The six shapes of a decoding failure message and the pieces they are built from.
// Messages carry no position: decoders read values, not text.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace veltrix::record {

// A decoding result: the value, or the one message of the first failure.
template <class T>
using Decoded = std::expected<T, std::string>;

std::string invalid_type(std::string_view unexpected, std::string_view expected);   // "invalid type: {}, expected {}"
std::string invalid_value(std::string_view unexpected, std::string_view expected);  // "invalid value: {}, expected {}"
std::string invalid_length(std::size_t length, std::string_view expected);          // "invalid length {}, expected {}"
std::string missing_field(std::string_view name);                                   // "missing field `{}`"
std::string duplicate_field(std::string_view name);                                 // "duplicate field `{}`"
// "unknown field `{}`, expected {}" with the field names as one_of lists them, or
// "unknown field `{}`, there are no fields".
std::string unknown_field(std::string_view name, std::span<const std::string> names);
// "unknown variant `{}`, expected {}" with `name` raw and the names as one_of lists them.
std::string unknown_variant(std::string_view name, std::span<const std::string> names);

// "`a`"; "`a` or `b`"; "one of `a`, `b`, `c`"; "there are no variants" for none.
std::string one_of(std::span<const std::string> names);

// "{expecting} with 1 element", "{expecting} with 3 elements".
std::string with_elements(std::string_view expecting, std::size_t count);
// "1 element in sequence", "0 elements in sequence".
std::string elements_in_sequence(std::size_t count);

}  // namespace veltrix::record

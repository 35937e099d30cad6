#pragma once
// How scalars read by the YAML 1.2 core schema, with one exception that keeps
// identifiers intact: a run of digits with a leading zero (`007`) is a text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/yaml/node.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::yaml {

// An untagged plain scalar: null (empty, ~, null, Null, NULL), boolean (true,
// True, TRUE, false, False, FALSE), integer (decimal, 0o octal, 0x hex), float
// (with .inf, -.inf, .nan), otherwise a text. Never fails.
Value resolve_plain(std::string_view text);

// A scalar node by its tag and style: quoted and block scalars and !!str are texts,
// a core tag converts its text (failing when the text does not fit the tag), and a
// custom tag is looked through: the scalar reads as if it carried no tag.
std::expected<Value, std::string> resolve_scalar(const Node& node);

// The text of a scalar that resolves to a text (tags looked through); none for any
// other node. A plain 5, true or ~ is not a text here.
std::optional<std::string_view> text_of(const Node& node);

// The boolean of a scalar that resolves to one (tags looked through); none otherwise.
std::optional<bool> bool_of(const Node& node);

// True for an optional sign and two or more digits of which the first is 0: a text
// here, but a number to readers that accept leading zeros, so it is written quoted.
bool is_leading_zero_digits(std::string_view text);

}  // namespace veltrix::yaml

#pragma once
// The text renderings that decoding messages and debug texts quote.
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace veltrix::json {

// How a decoding message names an offending value: "null", "boolean `true`",
// "integer `7`", "integer `-2`", "floating point `2.0`" (the writer's float layout,
// "floating point `1e+21`"), "string \"a\\\"b\"" (the text as quote_debug gives it),
// "sequence" or "map".
std::string describe_unexpected(const Value& value);
std::string describe_unexpected_float(double x);
std::string describe_unexpected_string(std::string_view text);

// `text` between double quotes, as debug texts show it: `"` and `\` get a backslash;
// tab, line feed, carriage return and NUL are \t \n \r \0; characters that do not
// print and combining characters (Grapheme_Extend) are \u{hex} with lower-case digits
// and no leading zeros; every other character is unchanged. Ill-formed UTF-8 shows as
// U+FFFD.
std::string quote_debug(std::string_view text);

}  // namespace veltrix::json

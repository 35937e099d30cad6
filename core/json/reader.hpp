#pragma once
// Our JSON reader (RFC 8259): parses one whole text into a value tree. Whitespace may
// surround the value; anything else after it is refused, as is nesting deeper than
// `kMaxDepth` arrays and objects. Strings must be well-formed UTF-8 and escapes must
// name scalar values. Integers that fit stay unsigned or negative integers; others,
// and every number with a fraction or an exponent, become floats ("-0" is the float
// -0.0); a float beyond the double range is refused. Malformed input gives a failure
// with a position, never a crash.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace veltrix::json {

// Arrays and objects nested deeper than this are refused.
inline constexpr int kMaxDepth = 128;

// A key that repeats inside one object: the later value replaces the earlier, or the
// text is refused.
enum class DuplicateKeys { last_wins, refuse };
// A leading byte-order mark (EF BB BF): refused like any other stray character, or
// skipped.
enum class ByteOrderMark { refuse, allow };

struct ParseOptions {
  DuplicateKeys duplicate_keys = DuplicateKeys::last_wins;
  ByteOrderMark byte_order_mark = ByteOrderMark::refuse;
};

struct ParseError {
  std::string message;  // such as "trailing characters"
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based byte column of the offending byte; 0 before any
  // "trailing characters at line 1 column 5"
  std::string text() const;
};

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& options = {});

}  // namespace veltrix::json

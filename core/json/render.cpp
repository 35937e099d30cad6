/*
 * Words the found value for messages about an unexpected type. Scalars are shown with their value,
 * strings through the debug quoting, while arrays and objects are only named, so a large tree
 * stays out of the message.
 */
#include "core/json/render.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/json/char_tables.hpp"
#include "core/json/float_text.hpp"
#include "platform/unicode.hpp"

namespace veltrix::json {

std::string describe_unexpected_float(double x) {
  // The JSON form would turn NaN and the infinities into "null", so those take the debug form.
  return "floating point `" + (std::isfinite(x) ? json_float_text(x) : debug_float_text(x)) + "`";
}

std::string describe_unexpected_string(std::string_view text) { return "string " + quote_debug(text); }

std::string describe_unexpected(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::unsigned_integer: return "integer `" + std::to_string(value.as_u64()) + "`";
    case Value::Kind::negative_integer: return "integer `" + std::to_string(value.as_i64()) + "`";
    case Value::Kind::floating: return describe_unexpected_float(value.as_f64());
    case Value::Kind::string: return describe_unexpected_string(value.as_string());
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  // Reaching this is undefined behaviour, so a new kind needs its own case above.
  std::unreachable();
}

std::string quote_debug(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  // The loop ends only if `next_scalar` moves `pos` forward on ill-formed bytes too.
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> scalar = platform::next_scalar(text, pos);
    const char32_t c = scalar.value_or(U'\uFFFD');
    switch (c) {
      // Inside the switch, `continue` goes on with the while loop and so skips the general
      // handling below.
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      default: break;
    }
    if (is_grapheme_extend(c) || !is_printable(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else if (scalar) {
      out.append(text.substr(start, pos - start));
    } else {
      // Ill-formed input has no bytes worth copying, so the replacement character is encoded
      // instead.
      platform::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace veltrix::json

/*
 * Turns the text of a YAML scalar into a typed value by trying one reading after another; a parser
 * that does not recognise the text returns none and passes it on. Untagged plain text is tried as
 * null, boolean, leading-zero text, integer and float, and what none of them claims stays a text.
 * A node is sorted by its tag and style first, and reaches that chain when it is plain and carries
 * no tag or a custom one. The accessors at the end resolve the node anew on each call; no state is
 * kept between calls.
 */
#include "core/yaml/schema.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace veltrix::yaml {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_of(std::string_view text, bool (*pred)(char)) {
  // Empty input fails, so a bare "0x" or a lone sign does not count as a number.
  if (text.empty()) return false;
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}

std::string_view strip_sign(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return text;
}

std::optional<bool> parse_bool(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

bool is_null_spelling(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<Value> parse_radix(std::string_view digits, int base) {
  std::uint64_t value = 0;
  // The caller has already checked the digits, so what can still fail here is overflow:
  // 0xffffffffffffffff fits, while 0x10000000000000000 gives none and, untagged, stays a text.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return Value(value);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool matches_float(std::string_view text) {
  std::size_t i = 0;
  // Moves the shared cursor `i` past a run of digits and returns its length, so 0 means that a
  // required digit is missing.
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      // The count is ignored because digits after the point are optional once some came before it:
      // "1." matches, "." does not.
      digits();
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

std::optional<double> parse_float(std::string_view text) {
  std::string_view body = strip_sign(text);
  bool negative = !text.empty() && text.front() == '-';
  if (body == ".inf" || body == ".Inf" || body == ".INF")
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  // Compared with the sign still on, so "-.nan" is not a float, unlike "-.inf".
  if (text == ".nan" || text == ".NaN" || text == ".NAN")
    return std::numeric_limits<double>::quiet_NaN();
  // The grammar has to be checked first because from_chars also accepts "inf" and "nan" without
  // the dot, which must stay texts here.
  if (!matches_float(text)) return std::nullopt;
  double value = 0;
  // from_chars rejects a leading "+", so it gets the unsigned body and the sign is put back at the
  // end.
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size()) return std::nullopt;
  // An overflowing exponent reads as infinity, as other readers do.
  if (ec == std::errc::result_out_of_range) {
    bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                body.find("e-") != std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<Value> parse_int(std::string_view text) {
  // The prefixes are looked for before any sign is stripped, so "-0x1f" is no integer and reads as
  // a text.
  if (text.starts_with("0o")) {
    if (!all_of(text.substr(2), is_octal)) return std::nullopt;
    return parse_radix(text.substr(2), 8);
  }
  if (text.starts_with("0x")) {
    if (!all_of(text.substr(2), is_hex)) return std::nullopt;
    return parse_radix(text.substr(2), 16);
  }
  std::string_view body = strip_sign(text);
  if (!all_of(body, is_digit)) return std::nullopt;
  // A negative number is parsed with its sign so that the lowest value fits: -9223372036854775808
  // stays an integer, and one less falls through to the float below. `text` cannot be empty here,
  // since all_of has refused an empty body.
  if (text.front() == '-') {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size()) return Value(value);
  } else {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc() && end == body.data() + body.size()) return Value(value);
  }
  // Out of the 64-bit range: the number reads as a float.
  if (auto f = parse_float(text)) return Value(*f);
  return std::nullopt;
}

}  // namespace

bool is_leading_zero_digits(std::string_view text) {
  std::string_view body = strip_sign(text);
  // "007" and "-00" match; "0" is too short and "00.5" is not all digits, so both remain numbers.
  return body.size() > 1 && body.front() == '0' && all_of(body, is_digit);
}

Value resolve_plain(std::string_view text) {
  if (is_null_spelling(text)) return Null{};
  if (auto b = parse_bool(text)) return *b;
  // Must come before parse_int, which would turn "007" into 7. An explicit !!int or !!float does
  // not pass through here and still reads it as a number.
  if (is_leading_zero_digits(text)) return Value(text);
  if (auto i = parse_int(text)) return *i;
  if (auto f = parse_float(text)) return *f;
  return Value(text);
}

std::expected<Value, std::string> resolve_scalar(const Node& node) {
  const std::string& tag = node.tag;
  // A lone "!" is the non-specific tag: the scalar is a text.
  if (tag == "!") return Value(node.text);
  if (tag.empty() || is_custom_tag(tag)) {
    // Quoting wins over the look of the text: "5" in quotes is a text, even under a custom tag.
    if (node.style != ScalarStyle::Plain) return Value(node.text);
    return resolve_plain(node.text);
  }
  auto refuse = [&](std::string_view what) {
    return std::unexpected("invalid value for " + std::string(what) + ": \"" + node.text + "\"");
  };
  if (tag == kStrTag) return Value(node.text);
  if (tag == kNullTag) {
    if (!is_null_spelling(node.text)) return refuse("!!null");
    return Value(Null{});
  }
  if (tag == kBoolTag) {
    if (auto b = parse_bool(node.text)) return Value(*b);
    return refuse("!!bool");
  }
  if (tag == kIntTag) {
    // parse_int hands back a double for numbers beyond 64 bits, and !!int refuses those instead of
    // losing digits.
    if (auto i = parse_int(node.text); i && !std::holds_alternative<double>(i->data())) return *i;
    return refuse("!!int");
  }
  if (tag == kFloatTag) {
    if (auto f = parse_float(node.text)) return Value(*f);
    // Decimal integers were already taken by parse_float, so this serves the octal and hex forms:
    // !!float 0x10 gives 16.0.
    if (auto i = parse_int(node.text)) {
      if (const auto* s = std::get_if<std::int64_t>(&i->data())) return Value(static_cast<double>(*s));
      if (const auto* u = std::get_if<std::uint64_t>(&i->data())) return Value(static_cast<double>(*u));
    }
    return refuse("!!float");
  }
  return std::unexpected("the tag " + tag + " does not fit a scalar");
}

std::optional<std::string_view> text_of(const Node& node) {
  if (!node.is_scalar()) return std::nullopt;
  auto value = resolve_scalar(node);
  if (!value || !value->as_string()) return std::nullopt;
  // The view points into the node, not into the local `value`, so it is valid only while the
  // node's text lives unchanged. This works because a scalar that resolves to a text keeps its
  // text verbatim.
  return std::string_view(node.text);
}

std::optional<bool> bool_of(const Node& node) {
  if (!node.is_scalar()) return std::nullopt;
  auto value = resolve_scalar(node);
  if (!value || !value->as_bool()) return std::nullopt;
  return *value->as_bool();
}

}  // namespace veltrix::yaml

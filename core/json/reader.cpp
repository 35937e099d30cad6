/*
 * Parses JSON by recursive descent in one pass. The parse functions share the cursor `pos_`: on
 * success each leaves it just past what it read, so the next one can start there. A failure is
 * recorded in `error_` and passed up as false, and callers return at once without adding to it.
 * Numbers are checked against the JSON grammar before they are converted, because the standard
 * conversions accept spellings that JSON forbids.
 */
#include "core/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/unicode.hpp"

namespace veltrix::json {
namespace {

// Good for one run, as the cursor and the error are not reset. It holds only a view, so the text
// must outlive it.
class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options) : text_(text), options_(options) {}

  std::expected<Value, ParseError> run() {
    // A skipped mark still counts as three bytes of the first line: a bad character right after it
    // is reported at column 4.
    if (options_.byte_order_mark == ByteOrderMark::allow && text_.starts_with("\xEF\xBB\xBF")) {
      pos_ = 3;
    }
    skip_whitespace();
    Value value;
    // Reading `error_` here relies on every false result below having gone through `fail_at`; a
    // new failure path must do the same.
    if (!parse_value(value, kMaxDepth)) return std::unexpected(std::move(*error_));
    skip_whitespace();
    if (pos_ < text_.size()) {
      fail_at("trailing characters", pos_);
      return std::unexpected(std::move(*error_));
    }
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_whitespace() {
    while (!at_end()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Records the failure at byte `at`; the position is that of the offending byte, or
  // just past the last byte at the end of the input.
  bool fail_at(std::string message, std::size_t at) {
    // Counted from the start of the text only when something fails, so the normal path keeps no
    // line numbers. The offending byte is included: offset 4 of a single line gives column 5, and
    // an offending newline gives the next line with column 0.
    std::size_t line = 1, column = 0;
    // A failure at the end of the input has `at` equal to the size; the clamp keeps the loop
    // inside the text.
    const std::size_t stop = std::min(at + 1, text_.size());
    for (std::size_t i = 0; i < stop; ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    error_ = ParseError{std::move(message), line, column};
    return false;
  }

  bool fail(std::string message) { return fail_at(std::move(message), pos_); }

  // Chooses the form from the first byte. It skips no whitespace, so callers must do that first.
  // `depth` is the number of array and object levels still allowed; scalars ignore it.
  bool parse_value(Value& out, int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    switch (peek()) {
      case 'n': return parse_literal("null", Value(nullptr), out);
      case 't': return parse_literal("true", Value(true), out);
      case 'f': return parse_literal("false", Value(false), out);
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case '[': return parse_array(out, depth);
      case '{': return parse_object(out, depth);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        return fail("expected value");
    }
  }

  // Compares byte by byte so that the position is exact: "nul" fails as ended input, "nulx" at the
  // "x". What follows the word is left to the caller, so "nullx" on its own fails as trailing
  // characters.
  bool parse_literal(std::string_view word, Value value, Value& out) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != c) return fail("expected ident");
      ++pos_;
    }
    out = std::move(value);
    return true;
  }

  bool parse_array(Value& out, int depth) {
    // The outermost level gets 128 and each inner one gets one less, so the 128th sees 1 and the
    // 129th sees 0 and is refused. This also bounds the recursion on the call stack.
    if (depth <= 0) return fail("recursion limit exceeded");
    ++pos_;  // '['
    Array items;
    skip_whitespace();
    // The empty array is settled before the loop, so a "]" met at the top of the loop can only
    // follow a comma, as in "[1,]".
    if (!at_end() && peek() == ']') {
      ++pos_;
      out = Value(std::move(items));
      return true;
    }
    while (true) {
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') return fail("trailing comma");
      Value item;
      if (!parse_value(item, depth - 1)) return false;
      items.push_back(std::move(item));
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        out = Value(std::move(items));
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool parse_object(Value& out, int depth) {
    if (depth <= 0) return fail("recursion limit exceeded");
    ++pos_;  // '{'
    Object members;
    skip_whitespace();
    if (!at_end() && peek() == '}') {
      ++pos_;
      out = Value(std::move(members));
      return true;
    }
    while (true) {
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') return fail("trailing comma");
      if (peek() != '"') return fail("key must be a string");
      // Kept because the cursor will be past the value by the time a repeated key is noticed, and
      // the error should point at the key.
      const std::size_t key_at = pos_;
      std::string key;
      if (!parse_string(key)) return false;
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++pos_;
      skip_whitespace();
      Value value;
      if (!parse_value(value, depth - 1)) return false;
      // Tested only after the value was read, so a fault inside the value is reported ahead of the
      // repeated key.
      if (options_.duplicate_keys == DuplicateKeys::refuse) {
        if (members.contains(key)) return fail_at("duplicate field `" + key + "`", key_at);
        members.insert(std::move(key), std::move(value));
      } else {
        members.insert_or_assign(std::move(key), std::move(value));
      }
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        out = Value(std::move(members));
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }

  // Reads exactly four hex digits, in either letter case, so the result is at most 0xFFFF. "00e9"
  // builds up as 0, 0, 14, 233. On none the error is already recorded.
  std::optional<unsigned> parse_hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        fail("EOF while parsing a string");
        return std::nullopt;
      }
      char c = peek();
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("invalid escape");
        return std::nullopt;
      }
      v = v * 16 + d;
      ++pos_;
    }
    return v;
  }

  // Entered on the opening quote. Decoded text is appended to `out`, so callers pass an empty
  // string; after a failure it may hold a part of the text.
  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        ++pos_;
        if (!parse_escape(out)) return false;
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      // The start is kept both to copy the character's bytes unchanged and to report an ill-formed
      // sequence at its first byte.
      const std::size_t start = pos_;
      if (!platform::next_scalar(text_, pos_)) return fail_at("invalid unicode code point", start);
      out.append(text_.substr(start, pos_ - start));
    }
  }

  // Entered just past the backslash.
  bool parse_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      // Steps back so that the error points at the unknown letter and not at the byte after it.
      default: --pos_; return fail("invalid escape");
    }
    auto unit = parse_hex4();
    if (!unit) return false;
    char32_t scalar = *unit;
    // A low surrogate is valid only as the second half of a pair, which is read below, so one met
    // here has no partner.
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const std::string_view rest = text_.substr(pos_);
      if (!rest.starts_with("\\u")) {
        // Text that stops before the second escape, or right after its backslash, counts as ended
        // input; anything else in that place is a broken pair.
        if (rest.empty() || rest == "\\") return fail_at("EOF while parsing a string", text_.size());
        return fail("unexpected end of hex escape");
      }
      pos_ += 2;
      auto low = parse_hex4();
      if (!low) return false;
      if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      // Each half carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      scalar = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }
    platform::append_utf8(out, scalar);
    return true;
  }

  // Walks the grammar first (sign, whole part, fraction, exponent), then converts the span it
  // covered. A fraction or an exponent makes a float even when the value is whole, so "1e2" is not
  // an integer.
  bool parse_number(Value& out) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone, so "01" is refused here and not read as 1.
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return fail("invalid number");
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() < '0' || peek() > '9') return fail("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() < '0' || peek() > '9') return fail("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (!is_float) {
      if (negative) {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // "-0" converts to 0, which would lose its sign, so it falls through to the float path.
        if (ec == std::errc() && n < 0) {
          out = Value::from_i64(n);
          return true;
        }
      } else {
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // 18446744073709551615 is the largest that fits; one more falls through and becomes a
        // float, perhaps losing digits.
        if (ec == std::errc()) {
          out = Value::from_u64(n);
          return true;
        }
      }
      // "-0" and integers beyond 64 bits read as floats.
    }
    double x = 0.0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x);
    // This result covers both too large and too small without saying which, so the digits are
    // examined: "1e400" is refused, while "-1e-400" becomes -0.0.
    if (ec == std::errc::result_out_of_range) {
      if (overflows(digits)) return fail_at("number out of range", start);
      x = negative ? -0.0 : 0.0;  // below the smallest subnormal: zero, as strtod gives
    } else if (ec != std::errc()) {
      return fail_at("invalid number", start);
    }
    out = Value::from_f64(x);
    return true;
  }

  // Whether an out-of-range decimal lies above the double range (rather than below).
  static bool overflows(std::string_view number) {
    // Estimates the decimal magnitude without converting. An out-of-range number is either huge or
    // tiny, so it is enough to know on which side of 1 it lies.
    if (number.starts_with('-')) number.remove_prefix(1);
    long long exponent = 0;
    auto e = number.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::string_view exp = number.substr(e + 1);
      bool neg = exp.starts_with('-');
      if (exp.starts_with('-') || exp.starts_with('+')) exp.remove_prefix(1);
      long long v = 0;
      for (char c : exp) {
        // The cap keeps an exponent of any length from overflowing the integer.
        v = std::min<long long>(v * 10 + (c - '0'), 1'000'000'000LL);
      }
      exponent = neg ? -v : v;
      number = number.substr(0, e);
    }
    // Position of the first non-zero digit relative to the point.
    auto point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    long long magnitude;
    auto nz = whole.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      // Digits from the first non-zero one to the point: "0120" would count 3.
      magnitude = static_cast<long long>(whole.size() - nz);
    } else {
      auto fz = frac.find_first_not_of('0');
      if (fz == std::string_view::npos) return false;
      // Zeros after the point count downwards: "0.001" gives -2, as it is 0.1 times ten to the -2.
      magnitude = -static_cast<long long>(fz);
    }
    // "1e400" gives 1 + 400, above zero and so too large; "1e-400" gives 1 - 400, so too small.
    return magnitude + exponent > 0;
  }

  std::string_view text_;
  ParseOptions options_;
  std::size_t pos_ = 0;
  std::optional<ParseError> error_;
};

}  // namespace

std::string ParseError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& options) {
  return Parser(text, options).run();
}

}  // namespace veltrix::json

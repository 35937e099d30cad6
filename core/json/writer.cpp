/*
 * Turns a value tree into JSON text, compact or indented, by appending to one string that the
 * recursive calls share. Scalars take the same path in both forms: append_pretty lays out
 * containers itself and hands everything else to append_compact. The object writers put down
 * separators and keys and return the buffer, so the value must be appended before the next key,
 * and close must be called by hand. The indented form is measured before it is written, so any
 * change to the layout in append_pretty or PrettyObjectWriter has to be repeated in the size
 * functions. Compact text can also be indented directly, without building a tree.
 */
#include "core/json/writer.hpp"

#include <charconv>
#include <cstring>

#include "core/json/float_text.hpp"
#include "core/json/reindent.hpp"

namespace veltrix::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Whether none of the eight bytes at `p` is below U+0020, `"` or `\\`. The tests are
// exact for "some byte is": a byte at 0x80 or above never counts as below 0x20.
bool plain_eight(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::uint64_t word;
  // Copying the bytes allows any alignment of `p`; byte order does not matter, as only the
  // presence of a hit is asked for.
  std::memcpy(&word, p, sizeof word);
  // Subtracting one sets the high bit of a zero byte, and `~x` drops bytes that had it set
  // already. A borrow can also mark a 0x01 just above a real zero, but never without one, so the
  // result tells whether there is a hit, not where.
  auto any_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  // XOR with a repeated character turns the bytes equal to it into zero, which reduces the search
  // for a quote or backslash to any_zero.
  return (below_space | any_zero(word ^ (kOnes * '"')) | any_zero(word ^ (kOnes * '\\'))) == 0;
}

void indent(std::string& out, std::size_t depth) { out.append(depth * 2, ' '); }

void append_pretty_object(std::string& out, const Object& members, std::size_t depth) {
  PrettyObjectWriter object(out, depth);
  // key() has written the separator and key before append_pretty's body runs, and what it returns
  // is `out` itself.
  for (const Member& m : members) append_pretty(object.key(m.key), m.value, depth + 1);
  object.close();
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    // Most texts have nothing to escape: eight bytes are checked at once.
    if (i + 8 <= text.size() && plain_eight(text.data() + i)) {
      i += 8;
      continue;
    }
    // A block with something to escape, or a tail shorter than eight bytes, advances one byte,
    // then the block test is tried again. The unsigned cast keeps bytes from 0x80 up from counting
    // as below 0x20 where char is signed.
    const auto c = static_cast<unsigned char>(text[i++]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the plain bytes before the escaped one. For a"b the quote is met with `i` already at
    // 2, so substr(0, 1) gives a, and the next run starts at 2 with b.
    out.append(text.substr(run, i - 1 - run));
    run = i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

void append_u64(std::string& out, std::uint64_t n) {
  // The longest results are 20 characters, the largest unsigned value and the lowest signed one
  // with its sign, so to_chars cannot run out of room and `ec` needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

void append_i64(std::string& out, std::int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

void append_f64(std::string& out, double x) { out += json_float_text(x); }

void append_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// The first line gets no indent, because the caller has already placed the text where the value
// begins. `depth` is the level of the value itself and sets the indent of its closing bracket.
void append_pretty(std::string& out, const Value& value, std::size_t depth) {
  switch (value.kind()) {
    case Value::Kind::array: {
      const Array& items = value.as_array();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Value& item : items) {
        if (!first) out += ',';
        first = false;
        out += '\n';
        indent(out, depth + 1);
        append_pretty(out, item, depth + 1);
      }
      out += '\n';
      indent(out, depth);
      out += ']';
      return;
    }
    case Value::Kind::object:
      append_pretty_object(out, value.as_object(), depth);
      return;
    case Value::Kind::null:
    case Value::Kind::boolean:
    case Value::Kind::unsigned_integer:
    case Value::Kind::negative_integer:
    case Value::Kind::floating:
    case Value::Kind::string: append_compact(out, value); return;
  }
}

PrettyObjectWriter::PrettyObjectWriter(std::string& out, std::size_t depth) : out_(out), depth_(depth) { out_ += '{'; }

std::string& PrettyObjectWriter::key(std::string_view key) {
  // The comma depends on `first_` and not on the buffer's last character, so the buffer may be
  // emptied between members.
  if (!first_) out_ += ',';
  first_ = false;
  out_ += '\n';
  indent(out_, depth_ + 1);
  append_string(out_, key);
  out_ += ": ";
  return out_;
}

void PrettyObjectWriter::close() {
  // Without a member there is no line to end, which keeps an empty object as {}.
  if (!first_) {
    out_ += '\n';
    indent(out_, depth_);
  }
  out_ += '}';
}

ObjectWriter::ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

std::string& ObjectWriter::key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  append_string(out_, key);
  out_ += ':';
  return out_;
}

// `quoted` must already end in its colon, as none is added here.
std::string& ObjectWriter::quoted_key(std::string_view quoted) {
  if (!first_) out_ += ',';
  first_ = false;
  out_ += quoted;
  return out_;
}

std::string quoted_key(std::string_view key) {
  std::string out;
  append_string(out, key);
  out += ':';
  return out;
}

void ObjectWriter::close() { out_ += '}'; }

void append_compact(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null: out += "null"; return;
    case Value::Kind::boolean: append_bool(out, value.as_bool()); return;
    case Value::Kind::unsigned_integer: append_u64(out, value.as_u64()); return;
    case Value::Kind::negative_integer: append_i64(out, value.as_i64()); return;
    case Value::Kind::floating: append_f64(out, value.as_f64()); return;
    case Value::Kind::string: append_string(out, value.as_string()); return;
    case Value::Kind::array: {
      out += '[';
      bool first = true;
      for (const Value& item : value.as_array()) {
        if (!first) out += ',';
        first = false;
        append_compact(out, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::object: {
      ObjectWriter object(out);
      for (const Member& m : value.as_object()) append_compact(object.key(m.key), m.value);
      object.close();
      return;
    }
  }
}

std::string write_compact(const Value& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

namespace {

// Declared ahead because the object and value sizes call each other.
std::size_t pretty_size(const Value& value, std::size_t depth);

std::size_t digits_of(std::uint64_t n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// The length of `append_pretty_object`'s text but for its strings' escapes.
std::size_t pretty_object_size(const Object& members, std::size_t depth) {
  if (members.empty()) return 2;
  // "{" and "\n<indent>}", then per member ",\n<indent>\"key\": value" (no comma first).
  std::size_t size = 1 + 1 + depth * 2 + 1 + members.size() * (1 + (depth + 1) * 2 + 2 + 2 + 1) - 1;
  // For {"a":1} at depth 0 the fixed part is 3 + 8 - 1 = 10; the key and the value add one each,
  // giving 12, the length of the indented text.
  for (const Member& m : members) size += m.key.size() + pretty_size(m.value, depth + 1);
  return size;
}

std::size_t pretty_size(const Value& value, std::size_t depth) {
  switch (value.kind()) {
    case Value::Kind::null: return 4;
    case Value::Kind::boolean: return value.as_bool() ? 4 : 5;
    case Value::Kind::unsigned_integer: return digits_of(value.as_u64());
    case Value::Kind::negative_integer:
      // Adding one before negating avoids overflow at the lowest value, whose magnitude does not
      // fit in int64_t. For -7 it goes -6, 6, 7: one digit plus the sign.
      return 1 + digits_of(static_cast<std::uint64_t>(-(value.as_i64() + 1)) + 1);
    case Value::Kind::floating: return json_float_text(value.as_f64()).size();
    case Value::Kind::string: return value.as_string().size() + 2;
    case Value::Kind::array: {
      const Array& items = value.as_array();
      if (items.empty()) return 2;
      // For [1,2] at depth 0 this is 3 + 2 * 4 - 1 = 10, and the two digits make 12.
      std::size_t size = 1 + 1 + depth * 2 + 1 + items.size() * (1 + (depth + 1) * 2 + 1) - 1;
      for (const Value& item : items) size += pretty_size(item, depth + 1);
      return size;
    }
    case Value::Kind::object: return pretty_object_size(value.as_object(), depth);
  }
  return 0;
}

}  // namespace

// Sized first: a saved file's text is megabytes, and grown by doubling it would be held
// twice, in the old buffer and the new, at its largest. Only escapes grow it further.
std::string write_pretty(const Value& value) {
  std::string out;
  out.reserve(pretty_size(value, 0));
  append_pretty(out, value, 0);
  return out;
}

std::string write_pretty(const Object& object) {
  std::string out;
  out.reserve(pretty_object_size(object, 0));
  append_pretty_object(out, object, 0);
  return out;
}

// Expects well-formed compact text: brackets are not checked for balance, and white space outside
// strings would be copied on top of the added layout.
std::string reindent_pretty(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  std::size_t depth = 0;
  const auto new_line = [&] {
    out += '\n';
    out.append(depth * 2, ' ');
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (c == '"') {
      // Copy the string whole; an escaped quote does not end it.
      const std::size_t start = i++;
      while (i < compact.size() && compact[i] != '"') i += compact[i] == '\\' ? 2 : 1;
      // `i` stands on the closing quote, hence the + 1; the outer loop then steps past it.
      // Brackets, commas and colons inside the string are thus never taken for structure.
      out.append(compact.substr(start, i - start + 1));
    } else if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      out += c;
      // Taking the closing bracket here keeps {} and [] on one line and leaves `depth` alone,
      // since the closing branch never sees it.
      if (i + 1 < compact.size() && compact[i + 1] == close) {
        out += close;
        ++i;
      } else {
        ++depth;
        new_line();
      }
    } else if (c == '}' || c == ']') {
      // Lowered before the line break, so the bracket lines up with the line that opened its
      // container.
      --depth;
      new_line();
      out += c;
    } else if (c == ',') {
      out += ',';
      new_line();
    } else if (c == ':') {
      out += ": ";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace veltrix::json

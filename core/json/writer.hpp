#pragma once
// Our JSON writer: compact text appended to a growable buffer, and the two-space
// pretty form of the saved files. Strings escape only `"`, `\` and the characters
// below U+0020 (\b \t \n \f \r, the rest as \u00xx in lower case); U+007F, `/` and
// every non-ASCII character are written as their UTF-8 bytes. Floats take the
// shortest digits that read back as the same number, in plain notation from 0.00001
// up to below 1e16 (always with a digit after the point: 12.0, 0.0, -0.0) and as
// 1e+16, 1.5e-7 otherwise; NaN and the infinities are written as null. Writing into
// memory never fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace veltrix::json {

// Appends `text` as a JSON string. `text` is expected to be UTF-8; its bytes pass
// through unchanged apart from the escapes above.
void append_string(std::string& out, std::string_view text);

void append_u64(std::string& out, std::uint64_t n);
void append_i64(std::string& out, std::int64_t n);
// The float layout above, or null for NaN and the infinities.
void append_f64(std::string& out, double x);
void append_bool(std::string& out, bool b);

// A JSON object being written compactly into `out`: each member is preceded by a
// comma unless it is the first. The caller writes the value after `key`.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out);  // appends "{"
  // Appends the separator, the key as a JSON string and ":"; returns the buffer for
  // the value.
  std::string& key(std::string_view key);
  // The same with the key already written by `quoted_key`.
  std::string& quoted_key(std::string_view quoted);
  void close();  // appends "}"

 private:
  std::string& out_;
  bool first_ = true;
};

// `key` as a JSON string followed by ":", for writing one key many times.
std::string quoted_key(std::string_view key);

// Compact text of a value; object members come out in their byte order.
void append_compact(std::string& out, const Value& value);
std::string write_compact(const Value& value);

// The saved-file form: two spaces per level, "key": value, one member or element per
// line, "{}" and "[]" for empty containers, no line break after the last bracket.
std::string write_pretty(const Value& value);
// The same for an object, without copying it into a value.
std::string write_pretty(const Object& object);
// Appends the saved-file form of `value` as it stands `depth` levels in: every line
// after its first is indented two spaces more per level.
void append_pretty(std::string& out, const Value& value, std::size_t depth);

// An object written in the saved-file form a member at a time, `depth` levels in, so a
// document too large to hold as a value is written in pieces; the text is
// `write_pretty`'s when the caller gives the members in its order, ascending bytes of
// the keys. The caller may take away what `out` holds between members.
class PrettyObjectWriter {
 public:
  PrettyObjectWriter(std::string& out, std::size_t depth);  // `out` outlives the writer; appends "{"
  // Appends the separator, the line break and indent, the key as a JSON string and
  // ": "; returns the buffer for the value, which stands at `depth() + 1`.
  std::string& key(std::string_view key);
  std::size_t depth() const { return depth_; }
  void close();  // appends "}", on a line of its own unless the object is empty

 private:
  std::string& out_;
  std::size_t depth_;
  bool first_ = true;
};

}  // namespace veltrix::json

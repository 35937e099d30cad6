#pragma once
// The one YAML writer of the system, in one layout: block style; nested mappings
// two spaces in; a list under a key starts on the next line with each "- " at the
// key's own column; an empty mapping "{}" and an empty list "[]"; no "---" marker;
// characters outside ASCII written as they are; every line, the last included, ends
// with a line feed. A text is written plain unless that would read back as
// something else (then single-quoted, or double-quoted with escapes when it holds
// characters a quoted line cannot carry), and as a literal block when it holds a
// line feed; nothing is folded. Floats always read back as floats (`1000.0`).
#include <expected>
#include <string>
#include <string_view>

#include "core/yaml/value.hpp"

namespace veltrix::yaml {

// `value` as a whole document. Fails only when a text of it is not UTF-8; nothing
// partial is returned.
std::expected<std::string, std::string> emit(const Value& value);

// `value` on one line, as a failure message names a key: a scalar in its written
// form, a collection in flow style.
std::expected<std::string, std::string> emit_inline(const Value& value);

// `text` quoted on one line so that it reads back as itself: single-quoted when `single`
// and no character needs an escape, else double-quoted with escapes.
std::string emit_quoted(std::string_view text, bool single);

}  // namespace veltrix::yaml

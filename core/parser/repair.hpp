#pragma once
// A second chance for hand-written front matter: lines such as
// `description: Use when: the user asks`, which a YAML reader refuses for the
// unquoted ": " in the value, rewritten with the value in double quotes.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/yaml/node.hpp"

namespace veltrix::parser::repair {

// Rewrites every line made of an indent (spaces, tabs), a key of ASCII letters,
// digits, "-" and "_", a colon, blanks and a value that does not begin with one of
// ! " # & ' * > [ { | and holds ": " or ":\t" or ends with ":". The rewritten line is
// the indent, the key, ": ", the value (trailing blanks dropped) double-quoted with
// backslashes and quotes escaped, and the line's own ending. Other lines are copied
// byte for byte. None when no line was rewritten. Looks at each line alone.
std::optional<std::string> repair_frontmatter(std::string_view text);

// `read` of `yaml`, and of its repaired text when that fails and a line was repaired.
// The first failure is the one answered, so the message describes the text as written;
// `used` receives the repaired text when it is the one read.
template <class Read>
auto read_repairing(std::string_view yaml, Read&& read, std::string* used = nullptr) -> decltype(read(yaml)) {
  auto first = read(yaml);
  if (first) return first;
  auto fixed = repair_frontmatter(yaml);
  if (!fixed) return first;
  auto second = read(std::string_view(*fixed));
  if (!second) return first;
  if (used) *used = std::move(*fixed);
  return second;
}

// `yaml` composed; when only its repaired text reads, that text is kept in `repaired`,
// `yaml` is pointed at it and its document answered. Otherwise the first failure.
std::expected<yaml::NodePtr, std::string> parse_repairing(std::string_view& yaml, std::string& repaired);

}  // namespace veltrix::parser::repair

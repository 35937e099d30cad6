/*
 * Scans a text line by line for its two fences and answers views into the caller's buffer, which
 * must outlive them. The file variant drops the byte-order mark first, so its views never include
 * it.
 */
#include "core/parser/frontmatter.hpp"

#include "platform/unicode.hpp"

namespace veltrix::parser::frontmatter {
namespace {

// A line (with its line break, if any) that is "---" and trailing white space.
bool is_fence(std::string_view line) {
  return line.starts_with("---") && platform::trim_white_space_end(line.substr(3)).empty();
}

}  // namespace

std::optional<Split> split_frontmatter(std::string_view text) {
  std::size_t start = 0;
  std::optional<std::size_t> yaml_start;
  while (start < text.size()) {
    std::size_t newline = text.find('\n', start);
    std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(start, next - start);
    if (!yaml_start) {
      if (!is_fence(line)) return std::nullopt;
      yaml_start = next;
    } else if (is_fence(line)) {
      // For "---\na: 1\n---\nbody" the YAML runs from 4 up to 9, "a: 1\n", and the body starts at
      // 13.
      return Split{text.substr(*yaml_start, start - *yaml_start), text.substr(next)};
    }
    start = next;
  }
  return std::nullopt;
}

std::optional<Split> split_file_frontmatter(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return split_frontmatter(text);
}

}  // namespace veltrix::parser::frontmatter

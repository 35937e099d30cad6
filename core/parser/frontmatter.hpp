#pragma once
// Finds the YAML front matter of a markdown artifact file: the lines between an
// opening and a closing fence line, each "---" once its trailing white space is
// removed.
#include <optional>
#include <string_view>

namespace veltrix::parser::frontmatter {

struct Split {
  // From after the opening fence's line break to the start of the closing fence
  // line, so it keeps the line break of its last line.
  std::string_view yaml;
  // From after the closing fence's line break to the end; empty when the closing
  // fence is the last line.
  std::string_view body;
};

// The front matter and the body of `text`, as views of it; none when the first line
// is not a fence (a byte-order mark is not skipped) or no later line closes it.
// One scan, no copies.
std::optional<Split> split_frontmatter(std::string_view text);

// The same for the text of a file: a leading UTF-8 byte-order mark is the file's
// encoding mark (some editors write one), not a character of the text, so the fence is
// looked for after it. The readers of artifact files split with this one, and the page
// finds the fence the same way.
std::optional<Split> split_file_frontmatter(std::string_view text);

}  // namespace veltrix::parser::frontmatter

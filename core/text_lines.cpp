/*
 * Cuts a view at each LF in one pass and steps past it, copying no text.
 */
#include "core/text_lines.hpp"

namespace veltrix {

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a CR before an LF goes: "a\r\nb\r" gives "a" and "b\r".
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace veltrix

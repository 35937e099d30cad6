/*
 * Normalises a copy of the text in one pass, then compares the trimmed result with the link.
 */
#include "core/agents_md_pointer.hpp"

#include <string>

#include "platform/unicode.hpp"

namespace veltrix {

bool is_agents_md_pointer(std::string_view bytes) {
  if (!platform::is_valid_utf8(bytes)) return false;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      text += bytes[i];
    } else {
      text += '\n';
      // Skips the LF of a CR LF, or the pair would become two line breaks.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
  }
  return platform::trim_white_space(text) == "@AGENTS.md";
}

}  // namespace veltrix

/*
 * Builds the prefixes first, then scans the text once, tracking strings and escapes to find the
 * structural characters to flip.
 */
#include "support/damaged_text.hpp"

#include <string_view>

namespace veltrix::testing {

std::vector<DamagedText> damaged_json_texts(std::string_view whole) {
  std::vector<DamagedText> out;
  // Starts with the empty text and stops one byte short of the whole.
  for (std::size_t size = 0; size < whole.size(); ++size)
    out.push_back({"prefix of " + std::to_string(size) + " bytes", std::string(whole.substr(0, size))});

  constexpr std::string_view kStructural = "{}[]:,\"";
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const char c = whole[i];
    if (in_string && escaped) {
      escaped = false;
      continue;
    }
    if (in_string && c == '\\') {
      escaped = true;
      continue;
    }
    if (in_string && c != '"') continue;
    // Opening and closing quotes both get flipped; an escaped quote never reaches this line.
    if (c == '"') in_string = !in_string;
    if (kStructural.find(c) == std::string_view::npos) continue;
    std::string flipped(whole);
    // For example '{' (0x7B) becomes 'z' (0x7A).
    flipped[i] = static_cast<char>(c ^ 0x01);
    out.push_back({"bit flip at byte " + std::to_string(i) + " ('" + std::string(1, c) + "')", std::move(flipped)});
  }
  return out;
}

}  // namespace veltrix::testing

/*
 * Encodes byte by byte, so a multi-byte UTF-8 character becomes one "%XX" group per byte: "é" (C3
 * A9) gives "%C3%A9".
 */
#include "core/form_urlencoded.hpp"

namespace veltrix {

void append_form_urlencoded(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char c : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 even where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
}

std::string form_urlencoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_form_urlencoded(out, text);
  return out;
}

}  // namespace veltrix

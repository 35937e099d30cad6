/*
 * Encodes byte by byte, so a multi-byte UTF-8 character gives one escape per byte, as "é" gives
 * "%C3%A9".
 */
#include "core/percent_encode.hpp"

namespace veltrix {

std::string percent_encode_path(std::string_view text, bool segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and index outside the hex table.
    auto byte = static_cast<unsigned char>(c);
    bool escape = byte < 0x20 || byte >= 0x7F || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
                  c == '?' || c == '`' || c == '{' || c == '}' || (segment && (c == '/' || c == '%'));
    if (escape) {
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0xF];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

}  // namespace veltrix

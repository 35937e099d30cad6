/*
 * Turns bytes into base64 text and back, one group of three bytes and four characters at a time,
 * each held as 24 bits in an unsigned. Decoding is strict: it accepts just the text that encoding
 * gives for the same bytes, so a byte string has one accepted text.
 */
#include "core/base64.hpp"

namespace veltrix {
namespace {

// The six bits of an alphabet character; -1 for any other byte, "=" included.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups: 1 byte needs (1 + 2) / 3 * 4 = 4 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Without the step through unsigned char, a byte from 0x80 up could turn negative and set bits
    // of its neighbours.
    unsigned value = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
    text += alphabet[(value >> 18) & 63];
    text += alphabet[(value >> 12) & 63];
    text += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? alphabet[value & 63] : '=';
  }
  return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding only ends the text: "xx==" or "xxx=".
    const std::size_t padding = last && text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
    unsigned value = 0;
    for (std::size_t j = 0; j < 4 - padding; ++j) {
      const int bits = sextet(text[i + j]);
      // Also refuses a "=" that is not counted as padding, as in "x===" or in an earlier group.
      if (bits < 0) return std::nullopt;
      value = (value << 6) | static_cast<unsigned>(bits);
    }
    // Moves the bits to where the encoder had them: "TWE=" gives 0x4D6100 ("Ma"), while "TWF="
    // gives 0x4D6140 and is refused below.
    value <<= 6 * padding;
    // A non-canonical text sets bits that the padding drops.
    if ((padding == 1 && (value & 0xFF) != 0) || (padding == 2 && (value & 0xFFFF) != 0)) return std::nullopt;
    bytes += static_cast<char>((value >> 16) & 0xFF);
    if (padding < 2) bytes += static_cast<char>((value >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(value & 0xFF);
  }
  return bytes;
}

}  // namespace veltrix

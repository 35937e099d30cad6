/*
 * Checks, decodes, encodes and trims UTF-8 around one strict decoder, next_scalar, which returns a
 * scalar or none and in both cases moves the position forward. That progress is what ends the
 * loops built on it. Lossy decoding and counting both take one failed step as one character, so
 * they agree on the length of malformed text. White space is judged on whole scalars, not on
 * bytes.
 */
#include "platform/unicode.hpp"

#include <cstdint>
#include <cstring>

namespace veltrix::platform {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// `pos` must be inside the text on entry, since the lead byte is read without a check.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;  // bounds of the second byte, which exclude overlong forms,
  unsigned char high = 0xBF; // surrogates and values above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // These limits apply to the second byte only: E0 80 80 would be an overlong form, and ED A0 80
    // the surrogate U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and anything above F4 can start no sequence, so just this
    // one byte is skipped.
    ++pos;
    return std::nullopt;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 1; k < length; ++k, ++i) {
    if (i >= text.size()) {
      pos = i;
      return std::nullopt;
    }
    const unsigned char next = byte(i);
    const bool fits = k == 1 ? (next >= low && next <= high) : is_continuation(next);
    if (!fits) {
      // The byte that does not fit is left unread, as it may start a character of its own: E2 82
      // 41 gives one failure for the first two bytes, then "A".
      pos = i;
      return std::nullopt;
    }
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  pos = i;
  return value;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Text is mostly ASCII: pass eight such bytes at a time.
    while (pos + 8 <= text.size()) {
      std::uint64_t word;
      // Copied rather than read through a cast pointer, because the position may not be aligned
      // for a 64-bit read.
      std::memcpy(&word, text.data() + pos, sizeof word);
      // The mask picks the top bit of each of the eight bytes, so the byte order of the machine
      // does not matter.
      if ((word & 0x8080808080808080ULL) != 0) break;
      pos += 8;
    }
    if (pos >= text.size()) break;
    // A word that failed the test may still begin with ASCII bytes; they pass singly, like a tail
    // shorter than eight.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!next_scalar(text, pos)) return false;
  }
  return true;
}

// The caller must pass a real scalar, as the value is encoded unchecked. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

std::string decode_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // This tests whether there is a value, not the value itself, so a NUL character is copied like
    // any other.
    if (next_scalar(text, pos)) {
      out.append(text.substr(start, pos - start));
    } else {
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    auto scalar = next_scalar(text, next);
    // A malformed sequence is not white space: it ends the trimming and stays in the text.
    if (!scalar || !is_white_space(*scalar)) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last sequence: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start])))
      --start;
    std::size_t next = start;
    auto scalar = next_scalar(text, next);
    // Decoding must land exactly on `end`. In "a" followed by a lone 80, stepping back reaches
    // "a", whose decoding stops one byte short, so nothing is trimmed.
    if (!scalar || next != end || !is_white_space(*scalar)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

// Empty text is blank; text with a malformed byte is not.
bool is_blank(std::string_view text) { return trim_white_space_start(text).empty(); }

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Only the advance of `pos` matters here, so a malformed run counts as one.
    next_scalar(text, pos);
    ++count;
  }
  return count;
}

}  // namespace veltrix::platform

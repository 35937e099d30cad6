#include "app/data/utf8_check.hpp"

#include <cstddef>
#include <string>

#include "platform/unicode.hpp"

namespace veltrix_lib::commands::origins {
namespace {

std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  // Nearly every text is valid: the word-at-a-time check settles it, and only a
  // failing text is walked again to place the fault.
  if (veltrix::platform::is_valid_utf8(bytes)) return std::nullopt;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t begin = pos;
    if (veltrix::platform::next_scalar(bytes, pos)) continue;
    const std::size_t length = pos - begin;
    const bool truncated = pos == bytes.size() && length < sequence_length(static_cast<unsigned char>(bytes[begin])) &&
                           sequence_length(static_cast<unsigned char>(bytes[begin])) > 1;
    if (truncated) return "Invalid UTF-8: incomplete utf-8 byte sequence from index " + std::to_string(begin);
    return "Invalid UTF-8: invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
           std::to_string(begin);
  }
  return std::nullopt;
}

}  // namespace veltrix_lib::commands::origins

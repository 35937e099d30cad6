#include "core/uuid.hpp"

#include <uuid/uuid.h>

namespace veltrix {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The 8-4-4-4-12 form, or 32 digits when `hyphens` is false.
std::optional<std::string> read_digits(std::string_view text, bool hyphens) {
  if (text.size() != (hyphens ? 36u : 32u)) return std::nullopt;
  std::string out;
  out.reserve(36);
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = hyphens && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_place) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    if (!is_hex(text[i])) return std::nullopt;
    if (digits == 8 || digits == 12 || digits == 16 || digits == 20) out += '-';
    out += lower(text[i]);
    ++digits;
  }
  return out;
}

}  // namespace

std::optional<std::string> read_uuid(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  if (text.size() == 32) return read_digits(text, false);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return read_digits(text.substr(1, 36), true);
  if (text.size() == kUrn.size() + 36) {
    for (std::size_t i = 0; i < kUrn.size(); ++i) {
      if (lower(text[i]) != kUrn[i]) return std::nullopt;
    }
    return read_digits(text.substr(kUrn.size()), true);
  }
  return read_digits(text, true);
}

std::string random_uuid_v4() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

}  // namespace veltrix

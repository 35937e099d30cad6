#include "core/uuid.hpp"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <cerrno>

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

namespace {

// Fills `bytes` from the kernel's generator; false when it has none (or fails otherwise).
bool fill_random(unsigned char* bytes, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    if (got >= 0) {
      filled += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The UUID text of the random bytes `raw`, made version 4, with its terminating NUL.
void unparse_v4(unsigned char* raw, char (&text)[37]) {
  raw[6] = static_cast<unsigned char>((raw[6] & 0x0F) | 0x40);  // version 4
  raw[8] = static_cast<unsigned char>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
  uuid_unparse_lower(raw, text);
}

}  // namespace

std::string random_uuid_v4() {
  uuid_t raw;
  // The kernel's generator alone: libuuid's reseeds and cranks random() on every call,
  // five more system calls for no more randomness. Its way is kept for a kernel without.
  if (!fill_random(raw, sizeof raw)) uuid_generate_random(raw);
  char text[37];
  unparse_v4(raw, text);
  return std::string(text, 36);
}

std::vector<std::string> random_uuids_v4(std::size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  // A run's worth of the generator's bytes per call: a system call per UUID costs more
  // than the UUID's text.
  constexpr std::size_t kPerCall = 256;
  std::array<unsigned char, kPerCall * sizeof(uuid_t)> bytes{};
  while (out.size() < count) {
    const std::size_t n = std::min(kPerCall, count - out.size());
    if (!fill_random(bytes.data(), n * sizeof(uuid_t))) {
      out.push_back(random_uuid_v4());
      continue;
    }
    char text[37];
    for (std::size_t i = 0; i < n; ++i) {
      unparse_v4(bytes.data() + i * sizeof(uuid_t), text);
      out.emplace_back(text, 36);
    }
  }
  return out;
}

}  // namespace veltrix

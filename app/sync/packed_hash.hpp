#pragma once
// A sync hash (`file_hash_for_sync`: 64 lowercase hex digits) kept as its 32 bytes, for
// memories that hold one per copy of every target; a text of any other form is kept as
// it came.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/content_hash.hpp"

namespace veltrix_lib::sync {

class PackedHash {
 public:
  PackedHash() = default;
  explicit PackedHash(std::string_view text) {
    if (text.size() != 2 * kBytes || !std::ranges::all_of(text, digit)) {
      other_ = std::make_unique<std::string>(text);
      return;
    }
    for (std::size_t i = 0; i < kBytes; ++i) {
      bytes_[i] = static_cast<std::uint8_t>(value(text[2 * i]) << 4 | value(text[2 * i + 1]));
    }
  }

  PackedHash(const PackedHash& other)
      : bytes_(other.bytes_), other_(other.other_ ? std::make_unique<std::string>(*other.other_) : nullptr) {}
  PackedHash& operator=(const PackedHash& other) {
    if (this != &other) *this = PackedHash(other);
    return *this;
  }
  PackedHash(PackedHash&&) noexcept = default;
  PackedHash& operator=(PackedHash&&) noexcept = default;
  ~PackedHash() = default;

  std::string text() const { return other_ ? *other_ : veltrix::digest_hex(bytes_); }

  // By the hash each holds: packed ones by their bytes, any other form by its text.
  friend bool operator==(const PackedHash& a, const PackedHash& b) {
    if (a.other_ || b.other_) return a.other_ && b.other_ && *a.other_ == *b.other_;
    return a.bytes_ == b.bytes_;
  }

 private:
  static constexpr std::size_t kBytes = 32;
  static bool digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
  static std::uint8_t value(char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); }

  std::array<std::uint8_t, kBytes> bytes_{};
  std::unique_ptr<std::string> other_;  // a hash in any other form
};

}  // namespace veltrix_lib::sync

#pragma once
// A short text of a sync snapshot (a content hash or a time), held in place: a sync
// hash (64 lowercase hex digits) as its 32 bytes, any other text of up to 31 bytes as
// it is, and only a longer one on the heap. The state holds five of them for every copy
// of every target, where five strings would each hold an allocation of their own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "core/content_hash.hpp"

namespace veltrix::sync {

class SnapshotText {
 public:
  // Room for a packed hash's text, so a caller can look at any form without allocating.
  using Spelling = std::array<char, 64>;

  SnapshotText() = default;
  // Implicit, so a snapshot's member takes a text as it did when it was a string.
  SnapshotText(std::string_view text) { assign(text); }         // NOLINT(google-explicit-constructor)
  SnapshotText(const std::string& text) { assign(text); }       // NOLINT(google-explicit-constructor)
  SnapshotText(const char* text) { assign(std::string_view(text)); }  // NOLINT(google-explicit-constructor)
  SnapshotText(const SnapshotText& other) { copy_from(other); }
  SnapshotText(SnapshotText&& other) noexcept : bytes_(other.bytes_), form_(other.form_) { other.form_ = 0; }
  SnapshotText& operator=(const SnapshotText& other) {
    if (this != &other) {
      release();
      copy_from(other);
    }
    return *this;
  }
  SnapshotText& operator=(SnapshotText&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = other.bytes_;
      form_ = other.form_;
      other.form_ = 0;
    }
    return *this;
  }
  ~SnapshotText() { release(); }

  // The text, spelled into `room` when it is held packed.
  std::string_view view(Spelling& room) const {
    if (form_ == kHeap) return *heap();
    if (form_ != kPacked) return {reinterpret_cast<const char*>(bytes_.data()), form_};
    write_digest_hex(bytes_, room);
    return {room.data(), room.size()};
  }
  std::string str() const {
    Spelling room;
    return std::string(view(room));
  }
  operator std::string() const { return str(); }  // NOLINT(google-explicit-constructor)
  std::size_t size() const { return form_ == kHeap ? heap()->size() : form_ == kPacked ? 64 : form_; }
  bool empty() const { return form_ == 0; }

  // By the text each spells, whatever form holds it.
  friend bool operator==(const SnapshotText& a, const SnapshotText& b) {
    if (a.form_ == kPacked && b.form_ == kPacked) return a.bytes_ == b.bytes_;
    Spelling room_a;
    Spelling room_b;
    return a.view(room_a) == b.view(room_b);
  }
  friend bool operator==(const SnapshotText& a, std::string_view b) {
    Spelling room;
    return a.view(room) == b;
  }
  friend bool operator==(const SnapshotText& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const SnapshotText& a, const char* b) { return a == std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& out, const SnapshotText& text) {
    Spelling room;
    return out << text.view(room);
  }

 private:
  static constexpr std::size_t kPackedBytes = 32;
  static constexpr std::uint8_t kPacked = 32;  // lengths in place are 0 to 31
  static constexpr std::uint8_t kHeap = 33;

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case too: the text would not come back as it was
  }

  void assign(std::string_view text) {
    if (text.size() < kPackedBytes) {
      std::memcpy(bytes_.data(), text.data(), text.size());
      form_ = static_cast<std::uint8_t>(text.size());
      return;
    }
    if (text.size() == 2 * kPackedBytes && pack(text)) return;
    std::string* held = new std::string(text);
    std::memcpy(bytes_.data(), &held, sizeof held);
    form_ = kHeap;
  }
  bool pack(std::string_view text) {
    std::array<std::uint8_t, kPackedBytes> packed{};
    for (std::size_t i = 0; i < kPackedBytes; ++i) {
      const int high = hex_value(text[2 * i]);
      const int low = hex_value(text[2 * i + 1]);
      if (high < 0 || low < 0) return false;
      packed[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    bytes_ = packed;
    form_ = kPacked;
    return true;
  }
  void copy_from(const SnapshotText& other) {
    if (other.form_ == kHeap) {
      assign(*other.heap());
    } else {
      bytes_ = other.bytes_;
      form_ = other.form_;
    }
  }
  std::string* heap() const {
    std::string* held = nullptr;
    std::memcpy(&held, bytes_.data(), sizeof held);
    return held;
  }
  void release() {
    if (form_ == kHeap) delete heap();
    form_ = 0;
  }

  std::array<std::uint8_t, kPackedBytes> bytes_{};  // the text, its packed hash, or the heap text's address
  std::uint8_t form_ = 0;                           // a length in place, kPacked or kHeap
};

}  // namespace veltrix::sync

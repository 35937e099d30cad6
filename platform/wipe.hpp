#pragma once
// Wiping secret bytes before their memory is released.
#include <string>
#include <string_view>

namespace veltrix::platform {

// Overwrites the bytes of `bytes` with zeros (a write the compiler cannot drop) and
// empties it.
void wipe_bytes(std::string& bytes);

// Overwrites the whole allocation of `bytes`, its spare capacity included (bytes a
// shorter value or an erase left behind), with zeros and empties it. The allocation
// itself is kept.
void wipe_allocation(std::string& bytes);

// A secret text that never leaves a copy behind: its allocation is wiped when it is
// replaced, moved from or destroyed. It lives on the heap from the start, so a move
// hands over the block instead of copying bytes out of a small-string buffer. Not
// copyable.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

}  // namespace veltrix::platform

/*
 * Makes the random token of one run as hex text and compares offered tokens with it.
 */
#include "token.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <openssl/crypto.h>
#include <sys/random.h>

namespace veltrix_bridge {

std::expected<std::string, std::string> make_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each round goes
  // on after the bytes already filled.
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // The high half goes first: 0xA7 becomes "a7".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  // Unlike a plain memset, this wipe is not optimised away although the array is never read again.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return text;
}

// An empty token matches nothing, not even an empty offer.
bool token_matches(std::string_view token, std::string_view offered) {
  // The length is no secret: every token has 64 digits.
  if (offered.size() != token.size() || token.empty()) return false;
  return CRYPTO_memcmp(token.data(), offered.data(), token.size()) == 0;
}

}  // namespace veltrix_bridge

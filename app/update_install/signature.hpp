#pragma once
// Minisign signatures of update packages. The configured key is the Base64 text of a
// minisign public-key file (a comment line, then the Base64 of "Ed", an 8-byte key id
// and a 32-byte Ed25519 key); a feed entry's signature the Base64 text of a signature
// file (an untrusted comment, the Base64 of the algorithm, the key id and the 64-byte
// signature, a "trusted comment: " line, and the Base64 of the global signature over
// the signature followed by the trusted comment). "Ed" signs the package itself, "ED"
// its BLAKE2b-512 digest.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace veltrix_lib::update_install::signature {

// The length of the configured key text.
inline constexpr std::size_t kPublicKeyTextLength = 152;

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the configured key text; fails with a text naming what is wrong.
std::expected<PublicKey, std::string> read_public_key(std::string_view text);

// Whether `signature_text` signs `package` with `key` and its trusted comment is
// exactly `trusted_comment`: equal key ids, the signature and the global signature
// both verify. Fails with a text naming the first check that did not hold.
std::expected<void, std::string> verify(const PublicKey& key, std::string_view package,
                                        std::string_view signature_text, std::string_view trusted_comment);

}  // namespace veltrix_lib::update_install::signature

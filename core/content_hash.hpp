#pragma once
// The content hash that decides whether two copies of a file hold the same content,
// the exact hash of bytes, and the line-ending normaliser behind the content hash.
// Pure functions of their argument; any thread; none of them fails.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrix {

// The 32-byte SHA-256 digest of `bytes`.
std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);

// SHA-256 over bytes handed over in pieces: `digest` gives `sha256_digest` of them
// joined, once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);
  // `size` as its eight bytes in the machine's order.
  void add_size(std::uint64_t size);
  // `text` after its size: no two lists of texts hash the same input.
  void add_sized(std::string_view text);
  std::array<std::uint8_t, 32> digest();

 private:
  void* context_;  // libcrypto's EVP_MD_CTX
};

// The SHA-256 of `bytes` exactly as given, as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// A digest as `sha256_hex` writes it: two lower-case hexadecimal characters per byte.
std::string digest_hex(const std::array<std::uint8_t, 32>& digest);
// The same 64 characters written into `out`, for a caller that must not allocate.
void write_digest_hex(const std::array<std::uint8_t, 32>& digest, std::array<char, 64>& out);

// `text` (valid UTF-8) without a byte-order mark at its very start, with CR LF and
// every lone CR turned into LF. A U+FEFF anywhere else stays.
std::string normalize_newlines(std::string_view text);

// The content hash (64 lower-case hex characters). Valid UTF-8 is normalised by
// `normalize_newlines` and loses every trailing LF, so a byte-order mark, CR LF
// against LF and the number of final line breaks never count; anything that is not
// UTF-8 is hashed byte for byte.
std::string file_hash_for_sync(std::string_view bytes);

}  // namespace veltrix

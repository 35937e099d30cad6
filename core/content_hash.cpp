/*
 * Computes SHA-256 through libcrypto and builds the sync content hash on top of it. The one-shot
 * functions run a `Sha256` object through its order of calls: construct, add any number of pieces,
 * then take the digest once. A libcrypto failure is thrown as a logic error. The content hash
 * first brings text to one form, so copies that differ just in line endings get the same result.
 */
#include "core/content_hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/unicode.hpp"

namespace veltrix {

namespace {

// libcrypto always provides SHA-256; failing here means a broken installation.
[[noreturn]] void unavailable() { throw std::logic_error("SHA-256 is unavailable"); }

// Fetched once: `EVP_sha256()` looks its implementation up again, under the provider
// store's lock, on every hash.
const EVP_MD* sha256_method() {
  // A function-local static is initialised once even when several threads arrive together. The
  // method is kept for the life of the process.
  static const EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  const EVP_MD* method = sha256_method();
  if (context_ == nullptr || method == nullptr ||
      EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), method, nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here. Freeing
    // null does nothing.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    unavailable();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::add(std::string_view bytes) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size()) != 1) unavailable();
}

// The byte order is the machine's, so a digest that includes sizes can differ between machines of
// different byte order.
void Sha256::add_size(std::uint64_t size) { add(std::string_view(reinterpret_cast<const char*>(&size), sizeof size)); }

// The size keeps the borders between texts: "ab", "c" and "a", "bc" join to the same bytes but
// hash differently.
void Sha256::add_sized(std::string_view text) {
  add_size(text.size());
  add(text);
}

// Finishes the context, so nothing may be added afterwards.
std::array<std::uint8_t, 32> Sha256::digest() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) != 1 || length != digest.size()) {
    unavailable();
  }
  return digest;
}

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes) {
  Sha256 hash;
  hash.add(bytes);
  return hash.digest();
}

void write_digest_hex(const std::array<std::uint8_t, 32>& digest, std::array<char, 64>& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
}

std::string digest_hex(const std::array<std::uint8_t, 32>& digest) {
  std::array<char, 64> text;
  write_digest_hex(digest, text);
  return std::string(text.data(), text.size());
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256_digest(bytes)); }

std::string normalize_newlines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string normalized;
  normalized.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', from)) {
    normalized.append(text.substr(from, cr - from));
    normalized += '\n';
    // Continues after the whole line ending: "a\r\nb\rc" becomes "a\nb\nc".
    from = cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
  }
  normalized.append(text.substr(from));
  return normalized;
}

std::string file_hash_for_sync(std::string_view bytes) {
  if (!platform::is_valid_utf8(bytes)) return sha256_hex(bytes);
  // Text without a CR hashes as it stands, less its byte-order mark: no copy.
  std::string normalized;
  // A view of either `bytes` or `normalized`, which is declared outside the branch so that it
  // outlives the hashing.
  std::string_view hashed = bytes;
  if (hashed.starts_with("\xEF\xBB\xBF")) hashed.remove_prefix(3);
  if (hashed.find('\r') != std::string_view::npos) {
    // Takes `bytes`, not `hashed`: the normaliser drops a leading mark itself, and would drop a
    // second one from text already stripped.
    normalized = normalize_newlines(bytes);
    hashed = normalized;
  }
  while (hashed.ends_with('\n')) hashed.remove_suffix(1);
  return sha256_hex(hashed);
}

}  // namespace veltrix

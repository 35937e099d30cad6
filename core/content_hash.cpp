#include "core/content_hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/unicode.hpp"

namespace veltrix {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::logic_error("SHA-256 is unavailable");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xF];
  }
  return text;
}

std::string file_hash_for_sync(std::string_view bytes) {
  if (!platform::is_valid_utf8(bytes)) return sha256_hex(bytes);
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string normalized;
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalized += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalized += text[i];
    }
  }
  std::size_t end = normalized.size();
  while (end > 0 && normalized[end - 1] == '\n') --end;
  return sha256_hex(std::string_view(normalized).substr(0, end));
}

}  // namespace veltrix

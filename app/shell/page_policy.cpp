/*
 * Builds the page's policy text and the pieces it needs: `inline_scripts` cuts out the script
 * bodies, `source_hash` turns bytes into a quoted hash, and `page_policy` lists hashes it is
 * given.
 */
#include "app/shell/page_policy.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace veltrix_lib::shell {

std::string source_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[64] = {};
  // The 32 digest bytes become 44 characters and a closing NUL, which fit in 64; the returned
  // length leaves the NUL out.
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = html.find("<script", at)) != std::string_view::npos) {
    const std::size_t open_end = html.find('>', at);
    if (open_end == std::string_view::npos) break;
    const std::size_t close = html.find("</script>", open_end);
    if (close == std::string_view::npos) break;
    const std::string_view tag = html.substr(at, open_end - at);
    // The body is kept byte for byte, line breaks included, because a browser hashes exactly what
    // stands between the tags.
    if (tag.find(" src=") == std::string_view::npos) out.emplace_back(html.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return out;
}

std::string page_policy(std::span<const std::string_view> page_script_hashes) {
  std::string scripts = "script-src 'self'";
  // The hashes arrive already quoted, so only a space is put before each.
  for (std::string_view hash : page_script_hashes) {
    scripts += ' ';
    scripts += hash;
  }
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self' veltrix://ipc; frame-src 'none'";
}

}  // namespace veltrix_lib::shell

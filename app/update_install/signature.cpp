/*
 * Decides whether a package carries a minisign signature made with the configured key and belongs
 * to the expected release. The key text is first parsed into a key id and an Ed25519 key.
 * Verification then unwraps the signature file, checks the signature over the package and last the
 * global signature that ties the trusted comment to it. Both parsers share the Base64 and
 * line-splitting helpers, and the first check that fails ends the call with its text.
 */
#include "app/update_install/signature.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <sodium.h>

#include "core/base64.hpp"

namespace veltrix_lib::update_install::signature {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

// The minisign fields are never empty; otherwise strict standard base64.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return veltrix::base64_decode(text);
}

// The lines of a minisign file; each ends with a line feed (a carriage return before
// it is dropped), the last one may not.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, so the decoded file must outlive them. A closing line
  // feed adds no empty line: two lines come back with or without it, which lets the callers test
  // for an exact count.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

bool sodium_ready() {
  // sodium_init returns 1 when the library was already started, so only a negative result is a
  // failure. The static runs it once even when threads race here, and a failure then stays for the
  // life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view text) {
  // The message spells the number out, so it has to change together with kPublicKeyTextLength.
  if (text.size() != kPublicKeyTextLength) return std::unexpected(std::string("the public key is not 152 characters"));
  auto file = base64_decode(text);
  if (!file) return std::unexpected(std::string("the public key is not Base64"));
  const std::vector<std::string_view> lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(std::string("the public key is not a minisign key file"));
  }
  auto decoded = base64_decode(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The exact size keeps the two copies
  // below, from offsets 2 and 10, in bounds.
  if (!decoded || decoded->size() != 42 || !decoded->starts_with("Ed")) {
    return std::unexpected(std::string("the public key line is not an Ed25519 minisign key"));
  }
  PublicKey key;
  std::copy_n(bytes(*decoded) + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes(*decoded) + 10, key.key.size(), key.key.begin());
  return key;
}

std::expected<void, std::string> verify(const PublicKey& key, std::string_view package,
                                        std::string_view signature_text, std::string_view trusted_comment) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not start"));
  auto file = base64_decode(signature_text);
  if (!file) return std::unexpected(std::string("the signature is not Base64"));
  const std::vector<std::string_view> lines = lines_of(*file);
  // The count is tested first, so the indexing after it cannot run past the end.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string("the signature is not a minisign signature file"));
  }
  auto signature = base64_decode(lines[1]);
  if (!signature || signature->size() != 2 + 8 + crypto_sign_BYTES) {
    return std::unexpected(std::string("the signature line is malformed"));
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(std::string("unknown signature algorithm"));
  // The key id is only a label in the file and proves nothing by itself; a mismatch gives a
  // clearer failure than the signature check would.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), bytes(*signature) + 2)) {
    return std::unexpected(std::string("the package was signed with another key"));
  }
  const unsigned char* signed_bytes = bytes(*signature) + 10;

  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  std::string_view message = package;
  if (algorithm == "ED") {
    crypto_generichash(digest.data(), digest.size(), bytes(package), package.size(), nullptr, 0);
    message = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  if (crypto_sign_verify_detached(signed_bytes, bytes(message), message.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("the package signature does not verify"));
  }

  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string("the global signature line is malformed"));
  }
  // The global signature covers the 64 raw signature bytes, without algorithm and key id, then the
  // comment without its prefix. A comment moved here from another signature file therefore fails.
  std::string covered(reinterpret_cast<const char*>(signed_bytes), crypto_sign_BYTES);
  covered += comment;
  if (crypto_sign_verify_detached(bytes(*global), bytes(covered), covered.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("the trusted comment signature does not verify"));
  }
  // Compared only once the global signature holds, so the text is known to be signed. Without this
  // check, another release's package with its own valid signature file would pass.
  if (comment != trusted_comment) return std::unexpected(std::string("the trusted comment names another release"));
  return {};
}

}  // namespace veltrix_lib::update_install::signature

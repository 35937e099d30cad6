#pragma once
// The content hash that decides whether two copies of a file hold the same content, and
// the exact hash of bytes. Pure functions; any thread.
#include <string>
#include <string_view>

namespace veltrix {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// The content hash (64 lower-case hex characters): for valid UTF-8, the SHA-256 of the
// text without a leading byte-order mark, with CR LF and lone CR turned into LF and
// trailing LFs removed; any other bytes are hashed exactly as given. Never fails.
std::string file_hash_for_sync(std::string_view bytes);

}  // namespace veltrix

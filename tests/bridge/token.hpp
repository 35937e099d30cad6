#pragma once
// The bridge's per-run token: the secret a caller of `/ipc/` and `/events` proves it
// read from the ready file.
#include <expected>
#include <string>
#include <string_view>

namespace veltrix_bridge {

// 32 bytes from the kernel's random source, as 64 lower-case hex digits. Fails with the
// system's text when the source cannot be read.
std::expected<std::string, std::string> make_token();

// Whether `offered` equals `token`, in time that depends only on their lengths.
bool token_matches(std::string_view token, std::string_view offered);

}  // namespace veltrix_bridge

/*
 * Sorts a file's bytes into text or binary and reports their size in 32 bits.
 */
#include "app/pr/upstream.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "platform/unicode.hpp"

namespace veltrix_lib::pr::upstream {

std::expected<ipc::dto::pr::UpstreamFileDto, ipc::dto::upstream::UpstreamLoadFailure> text_or_binary(
    std::string bytes) {
  using Failure = ipc::dto::upstream::UpstreamLoadFailure;
  // NUL is valid UTF-8, so it needs its own search.
  const bool binary = bytes.find('\0') != std::string::npos || !veltrix::platform::is_valid_utf8(bytes);
  // Must precede the cast: 4294967296 bytes would become size 0.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Failure{Failure::InvalidResponse{}});
  }
  // Read before `bytes` is moved from.
  const auto size = static_cast<std::uint32_t>(bytes.size());
  if (binary) return ipc::dto::pr::UpstreamFileDto{std::nullopt, true, size};
  return ipc::dto::pr::UpstreamFileDto{std::move(bytes), false, size};
}

}  // namespace veltrix_lib::pr::upstream

/*
 * Looks an asset up by its exact key and decompresses it into a new string on every call, while
 * the content type is chosen from the key's ending alone, whether or not the table has the key.
 */
#include "app/shell/assets.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <brotli/decode.h>

namespace veltrix_lib::shell {

std::optional<std::string> serve_asset(const AssetTable& table, std::string_view key) {
  // The search relies on the keys' byte order and gives the first key not below the wanted one:
  // "/b" among "/a" and "/c" lands on "/c", so equality is tested next.
  auto found = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                                [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (found == table.entries.end() || found->key != key) return std::nullopt;
  std::string out(found->size, '\0');
  std::size_t size = out.size();
  // `size` goes in as the room available and comes back as the bytes written, so a result shorter
  // than the table says is refused.
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      found->compressed_size, table.blob + found->offset, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != found->size) return std::nullopt;
  return out;
}

std::string_view asset_content_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  };
  for (const auto& [extension, type] : kTypes) {
    if (key.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace veltrix_lib::shell

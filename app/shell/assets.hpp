#pragma once
// The built interface compiled into the executable: a read-only table of its files by
// key (the path in the built folder, beginning with "/"), each Brotli-compressed, with
// the source hashes of its scripts. Generated at build time (tools/embed_assets.cpp);
// nothing of the interface is read from disk at run time.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrix_lib::shell {

// One file: its key and where its compressed bytes sit in the table's blob.
struct AssetEntry {
  std::string_view key;
  std::size_t offset = 0;
  std::size_t compressed_size = 0;
  std::size_t size = 0;  // decompressed
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // keys in byte order
  const unsigned char* blob = nullptr;
  // "'sha256-<Base64>'" of every script asset's decompressed bytes, and of each inline
  // script of "/index.html" (the splash's), as a content-security policy lists them.
  std::span<const std::string_view> script_hashes;
  std::span<const std::string_view> page_script_hashes;
};

// The table of this build: the interface built from ui/, or the placeholder page.
const AssetTable& embedded_assets();

// The decompressed bytes of the asset under exactly `key`; none for any other key
// (keys are case-sensitive and begin with "/") or when its bytes do not decompress.
std::optional<std::string> serve_asset(const AssetTable& table, std::string_view key);

// The content type the asset's extension names: "text/html; charset=utf-8",
// "text/javascript", "text/css", "application/wasm", images and fonts by their types,
// "application/octet-stream" otherwise.
std::string_view asset_content_type(std::string_view key);

}  // namespace veltrix_lib::shell

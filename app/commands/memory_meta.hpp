#pragma once
// memory-meta.yaml as the commands read it from the data folder, and the test every
// write into the data folder passes first: that the data repository is usable.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/memory_meta.hpp"

namespace veltrix_lib::commands::memory_meta {

// What a read of memory-meta.yaml found: its entries (none when absent or broken),
// whether it exists, why it does not parse, and the content hash of its bytes (none
// exactly when it does not exist), the token of the next guarded save.
struct MemoryMetaRead {
  std::vector<veltrix::memory_meta::MemoryMetaEntry> entries;
  bool exists = false;
  std::optional<std::string> parse_error;
  std::optional<std::string> hash;
};

// Reads memory-meta.yaml from the disk on every call. An empty root or a missing file
// is the empty read; a file that does not parse keeps its hash and gives its parse
// error. Fails with "read <path>: <error>", or the escape text for a link.
std::expected<MemoryMetaRead, std::string> load_memory_meta(const std::filesystem::path& data_root);

// None when the data repository is usable; otherwise why not: "No data folder is
// bound. …" for an empty root, "The data folder at <root> is missing or is no longer a
// git repository. …" when the root cannot be stat'ed or <root>/.git (links followed)
// is not a folder. Creates nothing.
std::optional<std::string> data_repo_precondition(const std::filesystem::path& data_root);

}  // namespace veltrix_lib::commands::memory_meta

/*
 * Reads the data folder's memory metadata file, telling a missing, an unreadable and a broken one
 * apart, and checks that the folder is a git repository.
 */
#include "app/commands/memory_meta.hpp"

#include <cerrno>

#include <sys/stat.h>

#include "app/commands/data_files.hpp"
#include "core/content_hash.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::memory_meta {

std::expected<MemoryMetaRead, std::string> load_memory_meta(const std::filesystem::path& data_root) {
  MemoryMetaRead out;
  if (data_root.empty()) return out;
  const std::string_view name = veltrix::memory_meta::kFileName;
  auto bytes = data_files::read(data_root, name);
  if (!bytes) {
    // A missing file is a normal state: the answer is empty, with `exists` still false.
    if (bytes.error().code == ENOENT) return out;
    if (data_files::is_escape(bytes.error())) return std::unexpected(data_files::escape_message(name));
    return std::unexpected("read " + (data_root / name).string() + ": " + data_files::error_text(bytes.error().code));
  }
  // Set before parsing, so a broken file still reports that it exists and its hash, beside
  // `parse_error` and no entries.
  out.exists = true;
  out.hash = veltrix::file_hash_for_sync(*bytes);
  auto meta = veltrix::memory_meta::parse_memory_meta(veltrix::platform::decode_lossy(*bytes));
  if (!meta) {
    out.parse_error = meta.error().message();
    return out;
  }
  out.entries = std::move(meta->memories);
  return out;
}

std::optional<std::string> data_repo_precondition(const std::filesystem::path& data_root) {
  if (data_root.empty()) return "No data folder is bound. Reconfigure your Veltrix data folder to continue.";
  const std::string missing = "The data folder at " + data_root.string() +
                              " is missing or is no longer a git repository. Reconfigure it to continue.";
  struct stat status {};
  if (::stat(data_root.c_str(), &status) != 0) return missing;
  // `.git` must be a directory; a `.git` file, as a linked worktree has, gives the same message.
  if (::stat((data_root / ".git").c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return missing;
  return std::nullopt;
}

}  // namespace veltrix_lib::commands::memory_meta

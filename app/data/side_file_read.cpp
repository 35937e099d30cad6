/*
 * Reads one side file beneath the data root into text and hash, keeping an absent file (an empty
 * result) apart from a failed read.
 */
#include "app/data/side_file_read.hpp"

#include <cerrno>

#include "app/data/data_files.hpp"
#include "core/content_hash.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::side_files {

std::expected<std::optional<CurrentFile>, std::string> read_current(const std::filesystem::path& data_root,
                                                                    std::string_view relative) {
  if (data_root.empty()) return std::nullopt;
  auto bytes = commands::data_files::read(data_root, relative);
  if (!bytes) {
    if (bytes.error().code == ENOENT) return std::nullopt;
    if (commands::data_files::is_escape(bytes.error())) return std::unexpected(commands::data_files::escape_message(relative));
    return std::unexpected("read " + (data_root / relative).string() + ": " +
                           commands::data_files::error_text(bytes.error().code));
  }
  // The hash covers the raw bytes, not the repaired text; otherwise files that differ only in
  // ill-formed bytes could hash alike.
  return CurrentFile{veltrix::platform::decode_lossy(*bytes), veltrix::file_hash_for_sync(*bytes)};
}

}  // namespace veltrix_lib::side_files

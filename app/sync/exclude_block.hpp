#pragma once
// The managed block of a repository's `info/exclude`: the lines that keep the copies of
// every target in that repository out of git's view, between a begin and an end
// marker. Everything outside the block is the user's and is kept byte for byte. The
// block's parser and renderer are pure; its two writers read and replace the file
// under a lock of its own, and touch the sync runtime only briefly inside that lock.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "app/sync/managed_runtime.hpp"
#include "app/sync/repository_guard.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::sync::exclude_block {

inline constexpr const char* kExcludeBlockModule = "veltrix_lib::sync::exclude_block";

inline constexpr std::string_view kBeginMarker = "# BEGIN Veltrix copies (managed by Veltrix; do not edit)";
inline constexpr std::string_view kEndMarker = "# END Veltrix copies";
inline constexpr std::string_view kUnterminatedBlock = "info/exclude has the start of the Veltrix block without its end";
inline constexpr std::string_view kNotRegularFile = "info/exclude is not a regular file";
inline constexpr std::string_view kNoFolder = "info/exclude has no folder";

// The line of `relative` (a path below the view's folder) under `view`: the view's
// prefix, then the plain components of `relative` joined with "/", letter case kept and
// bytes that are not UTF-8 replaced.
std::string entry_path(const repository_guard::RepositoryView& view, const std::filesystem::path& relative);

// The exclude line of a repository-relative "/"-separated path: "/" and the path, with
// "*", "?", "[" and "\" escaped and each space of a trailing run written "\ ", so git
// matches it literally. None, with a warning logged, for a path holding a control
// character: a line feed cannot be escaped in git's syntax.
std::optional<std::string> exclude_line(std::string_view path);

// The first block of a file: its byte range from the begin marker's first byte to just
// after the end marker's line, and the texts between (one trailing CR dropped, bytes
// that are not UTF-8 replaced, ascending, each once).
struct ExcludeBlock {
  std::size_t start = 0;
  std::size_t end = 0;
  std::set<std::string> lines;
  friend bool operator==(const ExcludeBlock&, const ExcludeBlock&) = default;
};

// None when no line is the begin marker. Fails with "info/exclude has the start of the
// Veltrix block without its end" for a begin without an end, or a second begin before
// the end. Marker lines after the first block are foreign text.
std::expected<std::optional<ExcludeBlock>, std::string> parse_exclude_block(std::string_view bytes);

// The new bytes of a file whose block must hold exactly `wanted`, or none when the file
// needs no change (its block already holds that set, in any order or line ending; or
// it has no block and `wanted` is empty). An empty set removes the block, markers
// included; a file without a block gets it appended after a line feed of its own when
// its last line lacks one. Fails with the parser's text.
std::expected<std::optional<std::string>, std::string> render_exclude_file(std::string_view bytes,
                                                                          const std::set<std::string>& wanted);

// Target id to the exclude lines of that target's copies.
using ExcludeGroup = std::map<std::string, repository_guard::ExcludeLines>;

// Adds the group's lines to the block of `exclude_file`, never removing one, and
// registers them for this poller cycle in the runtime's `exclude_contributions` (a
// poisoned runtime registers nothing). The registration stays when the write fails.
// Fails with the parser's text, "info/exclude is not a regular file" (a link or other
// non-regular entry at `info` or `exclude`), "info/exclude has no folder", or the
// system's error; the file is then as it was.
std::expected<void, std::string> write_exclude_block(const std::filesystem::path& exclude_file,
                                                     ManagedSyncRuntime& runtime,
                                                     const ExcludeGroup& group);

// Rewrites the block of `exclude_file` to exactly `lines` plus those registered for the
// file since the cycle's contributions were taken; an empty result removes the block.
// Fails as `write_exclude_block` does.
std::expected<void, std::string> settle_exclude_block(const std::filesystem::path& exclude_file,
                                                      ManagedSyncRuntime& runtime,
                                                      std::set<std::string> lines);

// The process-wide lock of one exclude file (paths compared exactly as given), made on
// first use and kept. Both writers hold it from their read to their write; a poisoned
// lock is used as it is.
std::shared_ptr<veltrix::platform::Guarded<std::monostate>> exclude_file_lock(const std::filesystem::path& exclude_file);

}  // namespace veltrix_lib::sync::exclude_block

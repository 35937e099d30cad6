#pragma once
// The two renames the file writers rely on: one that never overwrites and one that
// replaces the destination in a single step.
#include <expected>
#include <filesystem>

#include <fcntl.h>

#include "platform/system_error.hpp"

namespace veltrix::platform {

// Moves `from` (relative to the open folder `from_dir`) to `to` (relative to `to_dir`)
// only when `to` does not exist (renameat2 with RENAME_NOREPLACE); pass AT_FDCWD to
// resolve against the current folder. Atomic: an existing destination is never
// touched. Fails with EEXIST when `to` exists, EXDEV across file systems, and with
// EINVAL or ENOSYS where the file system or kernel cannot refuse a replacement; there
// is no fallback that could overwrite. A name holding a NUL byte fails with EINVAL.
std::expected<void, SystemError> rename_no_replace(int from_dir, const std::filesystem::path& from,
                                                   int to_dir, const std::filesystem::path& to);
std::expected<void, SystemError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

// Moves `from` to `to`, atomically replacing a file already at `to` (renameat): a
// reader of `to` sees the old file or the new one. Fails with the system's error; the
// destination is then unchanged.
std::expected<void, SystemError> rename_replacing(int from_dir, const std::filesystem::path& from,
                                                  int to_dir, const std::filesystem::path& to);
std::expected<void, SystemError> rename_replacing(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

}  // namespace veltrix::platform

#pragma once
// What a file on disk is, as far as telling one write of it from the next goes: a file
// replaced by a rename has another inode, one rewritten in place other times, and its
// change time no program can set back. Two writes within one tick of the file system's
// clock that leave the same size in place look the same.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

namespace veltrix_lib::fs {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of what is at `path`, a link itself rather than what it leads to: none when
// nothing is there (the path or a folder on the way missing), else the system's errno.
std::expected<std::optional<FileStamp>, int> file_stamp(const std::filesystem::path& path);

}  // namespace veltrix_lib::fs

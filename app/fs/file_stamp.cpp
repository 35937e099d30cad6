/*
 * Turns one lstat of a path into a comparable value, keeping absence, failure and a real stamp as
 * three separate results.
 */
#include "app/fs/file_stamp.hpp"

#include <cerrno>
#include <ctime>

#include <sys/stat.h>

namespace veltrix_lib::fs {
namespace {

std::int64_t stamp_nanoseconds(const struct timespec& time) {
  // Seconds are widened before the multiplication so that a 32-bit time_t cannot overflow; 2 s and
  // 5 ns give 2'000'000'005.
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::expected<std::optional<FileStamp>, int> file_stamp(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileStamp>();
    return std::unexpected(errno);
  }
  return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::int64_t>(status.st_size), stamp_nanoseconds(status.st_mtim),
                   stamp_nanoseconds(status.st_ctim)};
}

}  // namespace veltrix_lib::fs

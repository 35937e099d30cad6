/*
 * Reads identities from open descriptors: file_identity combines device, inode and birth time,
 * while stable_volume gives a volume number meant to be stored. The two volume numbers can differ
 * for the same file, so compare each only with its own kind.
 */
#include "platform/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstring>

namespace veltrix::platform {
namespace {

constexpr std::int64_t seconds_from_1601_to_1970 = 11644473600;
constexpr std::int64_t ticks_per_second = 10'000'000;

// Example: 1.5 s after the Unix epoch gives 11644473601 x 10,000,000 + 5,000,000 =
// 116444736015000000. Times before 1601 become 0, which also stands for no birth time.
std::uint64_t ticks_since_1601(const struct statx_timestamp& time) {
  const std::int64_t seconds = time.tv_sec + seconds_from_1601_to_1970;
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * ticks_per_second + time.tv_nsec / 100;
}

}  // namespace

std::expected<FilesystemIdentity, SystemError> file_identity(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &info) != 0) {
    return std::unexpected(last_system_error("statx"));
  }
  FilesystemIdentity identity;
  identity.volume = makedev(info.stx_dev_major, info.stx_dev_minor);
  // Inode 0x0102 is stored as 02 01 and then zeros; the upper eight bytes of `file_id` stay zero.
  for (std::size_t i = 0; i < 8; ++i) {
    identity.file_id[i] = static_cast<std::uint8_t>(info.stx_ino >> (8 * i));
  }
  // ext4 hands a removed folder's inode to the next folder at once, so only the birth
  // time tells a replaced folder from the same one.
  if ((info.stx_mask & STATX_BTIME) != 0) identity.created = ticks_since_1601(info.stx_btime);
  return identity;
}

std::expected<std::uint64_t, SystemError> stable_volume(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return std::unexpected(last_system_error("fstatfs"));
  std::uint32_t halves[2];
  static_assert(sizeof halves == sizeof info.f_fsid);
  std::memcpy(halves, &info.f_fsid, sizeof halves);
  // The first half is the low one: halves 1 and 2 give 0x0000000200000001. Stored values depend on
  // this order.
  const std::uint64_t fsid = std::uint64_t{halves[0]} | (std::uint64_t{halves[1]} << 32);
  if (fsid != 0) return fsid;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(last_system_error("fstat"));
  return static_cast<std::uint64_t>(status.st_dev);
}

}  // namespace veltrix::platform

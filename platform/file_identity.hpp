#pragma once
// The identity of a file or folder on disk: which volume, which file on it, and when it
// was created, so a folder that was removed and made again under the same name reads
// as a different one.
#include <array>
#include <cstdint>
#include <expected>

#include "platform/system_error.hpp"

namespace veltrix::platform {

struct FilesystemIdentity {
  std::uint64_t volume = 0;               // the device number of the file system
  std::array<std::uint8_t, 16> file_id{}; // the inode number, least significant byte first
  std::uint64_t created = 0;              // birth time in 100 ns ticks since 1601-01-01 UTC;
                                          // 0 when the file system keeps none
  bool operator==(const FilesystemIdentity&) const = default;
};

// The identity of the open file or folder `fd` (statx). Fails with the system's error.
std::expected<FilesystemIdentity, SystemError> file_identity(int fd);

// The volume of the open file `fd` as a stored identity keeps it across reboots: the
// file system's id (fstatfs `f_fsid`; ext4 and btrfs derive it from the file system's
// UUID), or the device number where the file system reports no id. A device number
// alone can change at the next boot (device mapper, removable disks). Fails with the
// system's error.
std::expected<std::uint64_t, SystemError> stable_volume(int fd);

}  // namespace veltrix::platform

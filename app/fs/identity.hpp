#pragma once
// The one identity read of folders that must stay the same folder: the data clone and
// its `.git`, a target root, the folders a copy hangs in. The volume is the file
// system's id, so a stored identity survives a reboot.
#include <expected>
#include <filesystem>
#include <string>

#include <sys/types.h>

#include "platform/file_identity.hpp"
#include "platform/system_error.hpp"

namespace veltrix_lib::fs::identity {

// The identity of the open file or folder `fd`, with `platform::stable_volume` as its
// volume. Fails with the system's error.
std::expected<veltrix::platform::FilesystemIdentity, veltrix::platform::SystemError> descriptor_identity(int fd);

// The identity of the folder at `path`, links on the way and at the end followed.
// Fails with "The clone directory is not a directory" when `path` is no folder, else
// with the system's error text.
std::expected<veltrix::platform::FilesystemIdentity, std::string> directory_identity(const std::filesystem::path& path);

// Whether `path`, links followed, leads to the file with `device` and `inode` (st_dev,
// st_ino). Proves it is the same file only while the caller holds that file open, so
// that no other file can take its inode meanwhile.
bool leads_to(const std::filesystem::path& path, dev_t device, ino_t inode);

}  // namespace veltrix_lib::fs::identity

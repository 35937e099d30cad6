/*
 * Reads a folder's identity through one open descriptor, so that its inode and its volume describe
 * the same object even if the path is renamed meanwhile.
 */
#include "app/fs/identity.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_descriptor.hpp"

namespace veltrix_lib::fs::identity {

using veltrix::platform::FilesystemIdentity;
using veltrix::platform::SystemError;

std::expected<FilesystemIdentity, SystemError> descriptor_identity(int fd) {
  auto identity = veltrix::platform::file_identity(fd);
  if (!identity) return identity;
  auto volume = veltrix::platform::stable_volume(fd);
  if (!volume) return std::unexpected(std::move(volume.error()));
  identity->volume = *volume;
  return identity;
}

std::expected<FilesystemIdentity, std::string> directory_identity(const std::filesystem::path& path) {
  auto folder = veltrix::platform::open_folder(path);
  if (!folder) {
    // A path that runs through a plain file on its way also ends in ENOTDIR and gets this text.
    if (folder.error().code == ENOTDIR) return std::unexpected("The clone directory is not a directory");
    return std::unexpected(folder.error().message());
  }
  auto identity = descriptor_identity(folder->get());
  if (!identity) return std::unexpected(identity.error().message());
  return *identity;
}

bool leads_to(const std::filesystem::path& path, dev_t device, ino_t inode) {
  struct stat status {};
  // These are stat's own numbers, not the stable volume that descriptor_identity stores, so the
  // two must not be mixed.
  return ::stat(path.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

}  // namespace veltrix_lib::fs::identity

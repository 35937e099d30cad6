/*
 * Lists an open folder in two ways: list_folder_entries collects owned names and settles unknown
 * types with fstatat, while read_folder_entries passes raw kernel records to a callback. Both move
 * the read position of the caller's descriptor. After a complete listing it stands at the end, so
 * read_folder_entries finds nothing more unless the caller rewinds first.
 */
#include "platform/folder_entries.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrix::platform {
namespace {

FolderEntry::Type type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return FolderEntry::Type::folder;
  if (S_ISLNK(mode)) return FolderEntry::Type::link;
  if (S_ISREG(mode)) return FolderEntry::Type::regular;
  return FolderEntry::Type::other;
}

}  // namespace

std::expected<std::vector<FolderEntry>, SystemError> list_folder_entries(int folder) {
  // closedir closes the descriptor it was given, so the stream gets a duplicate and `folder` stays
  // open.
  const int copy = ::dup(folder);
  if (copy < 0) return std::unexpected(last_system_error("opendir"));
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(copy), ::closedir);
  if (!listing) {
    // Saved before close, which may change errno. A failed fdopendir has not taken over the
    // duplicate, so it is closed by hand.
    SystemError error = last_system_error("opendir");
    ::close(copy);
    return std::unexpected(std::move(error));
  }
  ::rewinddir(listing.get());  // the duplicate shares the offset of `folder`
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(last_system_error("readdir"));
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry::Type type = FolderEntry::Type::other;
    switch (entry->d_type) {
      case DT_DIR: type = FolderEntry::Type::folder; break;
      case DT_LNK: type = FolderEntry::Type::link; break;
      case DT_REG: type = FolderEntry::Type::regular; break;
      case DT_UNKNOWN: {
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
          return std::unexpected(last_system_error("fstatat", name));
        }
        type = type_of_mode(status.st_mode);
        break;
      }
      default: break;
    }
    entries.push_back(FolderEntry{std::string(name), type});
  }
}

bool read_folder_entries(int folder, const std::function<void(std::string_view name, unsigned char type)>& take) {
  // Read straight from the open folder: no second descriptor and no stream buffer for
  // each of the thousands of skill folders.
  alignas(8) char buffer[8192];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    for (long at = 0; at < got;) {
      struct Head {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
      };
      Head head;
      // Copied out rather than read through a cast pointer. The name starts right after `type`, at
      // byte 19, not at sizeof(Head), which is 24 with padding.
      std::memcpy(&head, buffer + at, sizeof head);
      const std::string_view name(buffer + at + offsetof(Head, type) + 1);
      // `name` points into `buffer`, which the next batch overwrites, so `take` must copy what it
      // wants to keep.
      if (name != "." && name != "..") take(name, head.type);
      // The record length includes padding: the name "skills" needs 19 + 7 bytes and takes up 32.
      at += head.length;
    }
  }
}

}  // namespace veltrix::platform

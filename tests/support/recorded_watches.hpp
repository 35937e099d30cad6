#pragma once
// A stand-in for `inotify_add_watch` that notes the folder each watch names (through
// the path's descriptor link) and fails the watch of one chosen folder with ENOSPC, as a
// full watch table does. Safe from several threads at once.
#include <sys/inotify.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>

namespace veltrix::testing {

class RecordedWatches {
 public:
  // The folder whose watch fails from now on; empty for none.
  std::filesystem::path refused;

  // The stand-in, noting each folder into `asked`.
  auto add_watch(std::multiset<std::filesystem::path>& asked) {
    return [this, &asked](int fd, const char* path, std::uint32_t mask) {
      std::error_code unread;
      const std::filesystem::path folder = std::filesystem::read_symlink(path, unread);
      {
        std::lock_guard lock(mutex_);
        asked.insert(folder);
        if (!refused.empty() && folder == refused) {
          errno = ENOSPC;
          return -1;
        }
      }
      return ::inotify_add_watch(fd, path, mask);
    };
  }

 private:
  std::mutex mutex_;
};

}  // namespace veltrix::testing

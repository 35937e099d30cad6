/*
 * Implements the owning descriptor and the folder, flush and table-growing helpers built on it.
 * The helpers hold what they open in a FileDescriptor, so early returns close it too.
 */
#include "platform/file_descriptor.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace veltrix::platform {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// Leaves -1 behind, so the destructor of the emptied object closes nothing.
int FileDescriptor::release() { return std::exchange(fd_, -1); }

std::expected<FileDescriptor, SystemError> open_folder(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_system_error("open", path.native()));
  return FileDescriptor(fd);
}

std::expected<void, SystemError> sync_to_disk(int fd) {
  int result;
  do {
    // A signal can interrupt fsync before it finishes, so EINTR repeats the call; other errors are
    // returned.
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(last_system_error("fsync"));
  return {};
}

std::expected<void, SystemError> sync_folder(const std::filesystem::path& path) {
  auto folder = open_folder(path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto synced = sync_to_disk(folder->get());
  // sync_to_disk knows only a number, so the path is added to its error here.
  if (!synced) {
    // Appended piece by piece: GCC 12 at -O3 takes `" " + path.string()` for a copy of
    // unbounded size (a false -Wstringop-overflow).
    std::string& operation = synced.error().operation;
    operation += ' ';
    operation += path.native();
  }
  return synced;
}

void grow_descriptor_table(int count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(count)) {
    // F_DUPFD refuses a number at or above the soft limit: with a limit of 256, a count of 1024
    // becomes 256 and the duplicate asks for 255 or higher.
    count = static_cast<int>(limit.rlim_cur);
  }
  if (count < 2) return;
  // A duplicate at the highest number makes the kernel size the table for it at once.
  const FileDescriptor any(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!any.is_open()) return;
  const FileDescriptor highest(::fcntl(any.get(), F_DUPFD_CLOEXEC, count - 1));
}

}  // namespace veltrix::platform

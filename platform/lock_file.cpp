/*
 * Takes and probes whole-file flock locks without waiting, with the descriptor as owner: moving it
 * into a `LockFile` keeps the lock, and letting it close on another path gives it up.
 */
#include "platform/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>
#include <utility>

namespace veltrix::platform {
namespace {

// flock, repeated when a signal interrupts it; LOCK_NB means it never waits.
int flock_now(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::expected<LockFile, LockFailure> open_lock_file(int dir, const std::filesystem::path& name) {
  // O_CLOEXEC matters for the lock as well: a descriptor inherited by a started program would keep
  // it held after this process closes its own.
  FileDescriptor fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.is_open()) {
    return std::unexpected(LockFailure{.error = last_system_error("open", name.native())});
  }
  if (flock_now(fd.get(), LOCK_EX) != 0) {
    const auto kind = errno == EWOULDBLOCK ? LockFailureKind::sharing_violation : LockFailureKind::system;
    return std::unexpected(LockFailure{.kind = kind, .error = last_system_error("flock", name.native())});
  }
  return LockFile(std::move(fd));
}

std::expected<LockFile, LockFailure> open_lock_file(const std::filesystem::path& path) {
  return open_lock_file(AT_FDCWD, path);
}

std::expected<LockProbe, SystemError> probe_lock_file(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) {
    if (errno == ENOENT || errno == ENOTDIR) return LockProbe::not_held;
    return std::unexpected(last_system_error("open", path.native()));
  }
  // The shared request conflicts with an exclusive lock even when this process holds it, since the
  // fresh open has a lock state of its own.
  if (flock_now(fd.get(), LOCK_SH) != 0) {
    if (errno == EWOULDBLOCK) return LockProbe::held;
    return std::unexpected(last_system_error("flock", path.native()));
  }
  return LockProbe::not_held;
}

}  // namespace veltrix::platform

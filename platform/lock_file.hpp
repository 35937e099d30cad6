#pragma once
// Lock files that one process holds at a time, as an exclusive whole-file flock on an
// open descriptor. The lock lives exactly as long as the descriptor; fcntl record locks
// are never used (they vanish when any descriptor of the file in the process closes).
#include <expected>
#include <filesystem>
#include <utility>

#include "platform/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace veltrix::platform {

enum class LockFailureKind {
  sharing_violation,  // another open descriptor, in this or another process, holds the lock
  system,             // the file could not be opened or locked
};

struct LockFailure {
  LockFailureKind kind = LockFailureKind::system;
  SystemError error;
};

// A held lock file; closing the descriptor (destruction) releases the lock. The file
// itself stays on disk.
class LockFile {
 public:
  explicit LockFile(FileDescriptor fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

 private:
  FileDescriptor fd_;
};

// Opens `name` beneath the open folder `dir` (or AT_FDCWD) for reading and writing,
// creating it when missing, close-on-exec, and takes its lock without waiting. A lock
// already held elsewhere fails at once as a sharing violation.
std::expected<LockFile, LockFailure> open_lock_file(int dir, const std::filesystem::path& name);
std::expected<LockFile, LockFailure> open_lock_file(const std::filesystem::path& path);

enum class LockProbe { held, not_held };

// Whether someone holds the lock file at `path` now. Opens it read-only without
// creating it and asks for a shared lock, released at once, so probes never block one
// another; a missing file (or missing folder on the way) is not held. Fails with the
// system's error otherwise.
std::expected<LockProbe, SystemError> probe_lock_file(const std::filesystem::path& path);

}  // namespace veltrix::platform

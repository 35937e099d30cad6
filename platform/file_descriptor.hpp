#pragma once
// An owned file descriptor, opening a folder to work beneath it, and flushing to disk.
#include <expected>
#include <filesystem>

#include "platform/system_error.hpp"

namespace veltrix::platform {

// Closes its descriptor when destroyed. Move-only; -1 means none.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release();

 private:
  int fd_ = -1;
};

// Opens `path` as a folder (read-only, close-on-exec), for the "at" calls that work
// beneath it. Fails when `path` is missing or not a folder.
std::expected<FileDescriptor, SystemError> open_folder(const std::filesystem::path& path);

// Forces the content and metadata of the open file or folder `fd` to the disk (fsync).
// A folder's flush makes the names created or renamed in it durable.
std::expected<void, SystemError> sync_to_disk(int fd);

// Opens `path` as a folder and flushes it.
std::expected<void, SystemError> sync_folder(const std::filesystem::path& path);

// Grows the process's descriptor table to hold `count` descriptors (fewer when the
// open-files limit is lower). Call it before any thread starts: once threads share the
// table, each time it grows the kernel waits out an RCU grace period (10-25 ms here),
// and a first sync that opens a few hundred descriptors grew it twice on its critical
// path. The table never shrinks. Best effort: a failure leaves the table as it was.
void grow_descriptor_table(int count = 1024);

}  // namespace veltrix::platform

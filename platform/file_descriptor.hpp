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

}  // namespace veltrix::platform

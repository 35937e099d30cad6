#pragma once
// Files of the data folder named by data-relative paths: read, inspected and written
// beneath the data root, never through a link. A shared clone can commit a symbolic
// link such as "contexts/x/skills/s/docs -> ~/.ssh"; following it would read or
// replace files outside the data folder. The root itself opens as given (links
// followed), as `.git` does in the repository check.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/file_descriptor.hpp"
#include "platform/file_time.hpp"
#include "platform/system_error.hpp"

namespace veltrix_lib::commands::data_files {

// "artifact path escapes the data folder: <relative>".
std::string escape_message(std::string_view relative);

// The system's text for an errno value.
std::string error_text(int code);

// A failure that is a link (or a ".." leaving the root) on the way, which callers
// answer with `escape_message`.
bool is_escape(const veltrix::platform::SystemError& error);

// The whole content of the regular file `relative` beneath `root`, and its status in
// `status` when given. A missing root or file fails with ENOENT, a folder with EISDIR,
// another entry that is not a regular file with EINVAL.
std::expected<std::string, veltrix::platform::SystemError> read(const std::filesystem::path& root,
                                                                std::string_view relative,
                                                                struct stat* status = nullptr);

// The status of the entry `relative` beneath `root` itself; ENOENT when it or the root
// is missing.
std::expected<struct stat, veltrix::platform::SystemError> stat(const std::filesystem::path& root,
                                                                std::string_view relative);

// Whether the entry `relative` beneath `root` is itself a regular file: a link there or
// on the way is not; nothing is opened for reading.
bool is_regular_file(const std::filesystem::path& root, std::string_view relative);

// The status of the entry `relative` beneath `root` as `lstat` gives it: a link there is
// reported as the link, while a link on the way fails with ELOOP; ENOENT when it or the
// root is missing.
std::expected<struct stat, veltrix::platform::SystemError> entry_status(const std::filesystem::path& root,
                                                                        std::string_view relative);

// The folder holding the entry `relative` beneath `root`, open, and the entry's name
// in it. With `create` the missing folders are made (ENOTDIR where a component is not
// a folder); without it a missing one fails with ENOENT. A link on the way fails with
// ELOOP.
struct ParentFolder {
  veltrix::platform::FileDescriptor folder;
  std::string name;
};
std::expected<ParentFolder, veltrix::platform::SystemError> open_parent(const std::filesystem::path& root,
                                                                        std::string_view relative, bool create);

// Removes the entry `relative` beneath `root` itself, through its parent's handle: a
// link there is removed, never what it points to; a folder fails with EISDIR.
std::expected<void, veltrix::platform::SystemError> remove(const std::filesystem::path& root,
                                                           std::string_view relative);

// Removes the entry `relative` beneath `root` itself: a folder with everything in it,
// any other entry (a link included) by itself. Nothing below is reached through a
// link: a link inside the folder is removed as a link, its target untouched. Stops at
// the first failure, keeping what it removed before it.
std::expected<void, veltrix::platform::SystemError> remove_tree(const std::filesystem::path& root,
                                                                std::string_view relative);

// Moves the entry `from` to `to`, both beneath `root`, only while nothing (a link
// included) holds `to`: EEXIST then, and both stay as they were. `to`'s folder must
// exist; a link on either way fails with ELOOP.
std::expected<void, veltrix::platform::SystemError> move_no_replace(const std::filesystem::path& root,
                                                                    std::string_view from, std::string_view to);

// Where a write failed: making the parent folders or replacing the file.
struct WriteFailure {
  enum class Step { create_parent, write, stat };
  Step step;
  veltrix::platform::SystemError error;
};

// Creates the missing parent folders of `relative` beneath `root`, then replaces the
// file with `bytes` atomically beneath its parent's handle, refusing a link at the
// file itself (ELOOP); answers the new file's modification time.
std::expected<veltrix::platform::FileTime, WriteFailure> write(const std::filesystem::path& root,
                                                               std::string_view relative, std::string_view bytes);

// The same, but never replacing: a file, folder or link already at the name fails the
// write step with EEXIST and stays as it was.
std::expected<veltrix::platform::FileTime, WriteFailure> write_new(const std::filesystem::path& root,
                                                                   std::string_view relative, std::string_view bytes);

}  // namespace veltrix_lib::commands::data_files

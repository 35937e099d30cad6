/*
 * Carries out each file operation by opening the data root afresh and working from that handle
 * instead of from a joined path. Reads and status queries pass the whole relative path to the
 * platform layer, while operations on an entry itself split off its last name with `open_parent`
 * and act on that name in the parent's handle. Both writers go through `write_with`, which makes
 * the parents, runs the given writer and then reads the file's time. No handle or result is kept
 * between calls, so a second call may find the tree changed.
 */
#include "app/data/data_files.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "app/saved_state/atomic_write.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/folder_entries.hpp"
#include "platform/rename.hpp"

namespace veltrix_lib::commands::data_files {
namespace {

using veltrix::platform::SystemError;

std::expected<veltrix::platform::FileDescriptor, SystemError> open_root(const std::filesystem::path& root) {
  return veltrix::platform::open_folder(root);
}

// Makes the parent folders of `relative` beneath `root`, then lets `put` write the
// file by its name beneath the parent's handle.
template <class Put>
std::expected<veltrix::platform::FileTime, WriteFailure> write_with(const std::filesystem::path& root,
                                                                    std::string_view relative, Put put) {
  using Step = WriteFailure::Step;
  // Folders made here stay behind when a later step fails.
  auto parent = open_parent(root, relative, true);
  if (!parent) return std::unexpected(WriteFailure{Step::create_parent, parent.error()});
  const int parent_folder = parent->folder.get();
  const std::string& name = parent->name;

  auto written = put(parent_folder, name);
  if (!written) return std::unexpected(WriteFailure{Step::write, written.error()});

  struct stat after {};
  // By now the new bytes are in place, so a failure with `Step::stat` means that only the time is
  // unknown, not that the write was lost.
  if (::fstatat(parent_folder, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(WriteFailure{Step::stat, veltrix::platform::last_system_error("fstatat", name)});
  }
  return veltrix::platform::modification_time(after);
}

// Empties the folder `name` of the open folder `parent` and removes it; links and
// other entries below are unlinked, never entered.
std::expected<void, SystemError> remove_folder_at(int parent, const std::string& name) {
  // The entry may have changed since the caller looked at it: O_NOFOLLOW makes a link now at the
  // name fail here instead of being emptied through, and O_DIRECTORY refuses anything else that is
  // no folder.
  const int opened = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) return std::unexpected(veltrix::platform::last_system_error("openat", name));
  veltrix::platform::FileDescriptor folder(opened);
  auto entries = veltrix::platform::list_folder_entries(folder.get());
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.type == veltrix::platform::FolderEntry::Type::folder) {
      // Every level keeps its own folder open while it descends, so emptying a/b/c holds three
      // descriptors at the deepest point.
      if (auto removed = remove_folder_at(folder.get(), entry.name); !removed) return removed;
    } else if (::unlinkat(folder.get(), entry.name.c_str(), 0) != 0) {
      return std::unexpected(veltrix::platform::last_system_error("unlinkat", entry.name));
    }
  }
  // The folder has to be empty by now; an entry added after the listing makes this call fail and
  // leaves the folder standing.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
    return std::unexpected(veltrix::platform::last_system_error("unlinkat", name));
  }
  return {};
}

}  // namespace

std::string escape_message(std::string_view relative) {
  return "artifact path escapes the data folder: " + std::string(relative);
}

std::string error_text(int code) { return std::system_category().message(code); }

bool is_escape(const SystemError& error) { return error.code == ELOOP || error.code == EXDEV; }

std::expected<std::string, SystemError> read(const std::filesystem::path& root, std::string_view relative,
                                             struct stat* status) {
  auto folder = open_root(root);
  if (!folder) return std::unexpected(folder.error());
  return veltrix::platform::read_file_beneath(folder->get(), relative, status);
}

std::expected<struct stat, SystemError> stat(const std::filesystem::path& root, std::string_view relative) {
  auto folder = open_root(root);
  if (!folder) return std::unexpected(folder.error());
  return veltrix::platform::stat_beneath(folder->get(), relative);
}

bool is_regular_file(const std::filesystem::path& root, std::string_view relative) {
  auto status = stat(root, relative);
  // Every failure folds into false, a missing root or a link included, so false does not prove
  // that the name is free.
  return status && S_ISREG(status->st_mode);
}

std::expected<struct stat, SystemError> entry_status(const std::filesystem::path& root, std::string_view relative) {
  // Opening the parent first tells the two places of a link apart: one on the way is an error
  // here, one at the last name is reported by the status below.
  auto parent = open_parent(root, relative, false);
  if (!parent) return std::unexpected(parent.error());
  struct stat status {};
  if (::fstatat(parent->folder.get(), parent->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(veltrix::platform::last_system_error("fstatat", parent->name));
  }
  return status;
}

std::expected<ParentFolder, SystemError> open_parent(const std::filesystem::path& root, std::string_view relative,
                                                     bool create) {
  auto folder = open_root(root);
  if (!folder) return std::unexpected(folder.error());
  // "contexts/x/a.md" splits into "contexts/x" and "a.md"; "a.md" alone has an empty parent, which
  // stands for the root. A path ending in "/" would leave the name empty, so callers pass it
  // without one.
  const std::size_t slash = relative.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash);
  std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  auto parent_folder = create ? veltrix::platform::make_folders_beneath(folder->get(), parent)
                              : veltrix::platform::open_beneath(folder->get(), parent, O_RDONLY | O_DIRECTORY);
  if (!parent_folder) return std::unexpected(parent_folder.error());
  // The last name has not been looked at: it may be missing, a link or a folder, and the caller
  // decides what that means. The root's handle closes on return, which does not affect the
  // parent's.
  return ParentFolder{std::move(*parent_folder), std::move(name)};
}

std::expected<void, SystemError> remove(const std::filesystem::path& root, std::string_view relative) {
  auto parent = open_parent(root, relative, false);
  if (!parent) return std::unexpected(parent.error());
  // With flags 0 this is a plain unlink, which refuses even an empty folder.
  if (::unlinkat(parent->folder.get(), parent->name.c_str(), 0) != 0) {
    return std::unexpected(veltrix::platform::last_system_error("unlinkat", relative));
  }
  return {};
}

std::expected<void, SystemError> remove_tree(const std::filesystem::path& root, std::string_view relative) {
  auto parent = open_parent(root, relative, false);
  if (!parent) return std::unexpected(parent.error());
  struct stat status {};
  if (::fstatat(parent->folder.get(), parent->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(veltrix::platform::last_system_error("fstatat", relative));
  }
  // The status is that of the entry itself, so a link to a folder is not S_ISDIR and goes to the
  // unlink below instead of being descended into.
  if (S_ISDIR(status.st_mode)) return remove_folder_at(parent->folder.get(), parent->name);
  if (::unlinkat(parent->folder.get(), parent->name.c_str(), 0) != 0) {
    return std::unexpected(veltrix::platform::last_system_error("unlinkat", relative));
  }
  return {};
}

std::expected<void, SystemError> move_no_replace(const std::filesystem::path& root, std::string_view from,
                                                 std::string_view to) {
  auto source = open_parent(root, from, false);
  if (!source) return std::unexpected(source.error());
  // Both parents are open before anything moves, so a missing destination folder fails with the
  // source untouched.
  auto destination = open_parent(root, to, false);
  if (!destination) return std::unexpected(destination.error());
  return veltrix::platform::rename_no_replace(source->folder.get(), source->name, destination->folder.get(),
                                              destination->name);
}

std::expected<veltrix::platform::FileTime, WriteFailure> write(const std::filesystem::path& root,
                                                               std::string_view relative, std::string_view bytes) {
  // The return type is spelled out because the two returns have different types, which a lambda
  // cannot deduce from.
  return write_with(root, relative, [&](int parent, const std::string& name) -> std::expected<void, SystemError> {
    // The rename would replace a link at the name silently; a link there is refused.
    struct stat before {};
    // A failed status query is no reason to stop: a file written for the first time has no entry
    // here yet.
    if (::fstatat(parent, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(before.st_mode)) {
      // No system call failed, so the code is set by hand for `last_system_error` to pick up; with
      // ELOOP, `is_escape` recognises the refusal like a link met on the way.
      errno = ELOOP;
      return std::unexpected(veltrix::platform::last_system_error("write", name));
    }
    return saved_state::write_file_atomic(parent, name, bytes);
  });
}

std::expected<veltrix::platform::FileTime, WriteFailure> write_new(const std::filesystem::path& root,
                                                                   std::string_view relative, std::string_view bytes) {
  // Needs no link check of its own, since a link at the name already counts as taken.
  return write_with(root, relative, [&](int parent, const std::string& name) {
    return saved_state::write_new_file_atomic(parent, name, bytes);
  });
}

}  // namespace veltrix_lib::commands::data_files

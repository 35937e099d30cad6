/*
 * Merges three byte strings by giving git three private files and reading the result back out of
 * one of them. merge_temporaries drives the work: write_merge_temp creates the files in the folder
 * that merge_temp_folder prepares and checks, merge_file runs git on them, read_back fetches the
 * merged bytes and remove_all deletes the files. The order is fixed, because git writes its merge
 * over the current file, which must be read after the run and before the removal. Errors travel up
 * as text, and merge_temporaries puts the failed step in front.
 */
#include "app/git/merge_file.hpp"

#include <cerrno>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/uuid.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/known_folders.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

std::string error_text(int code) { return std::system_category().message(code); }

// O_NOFOLLOW makes the open fail when the last part of the path is a link, instead of reading what
// the link points to. The size comes from the open descriptor, not from the path, so it describes
// the very file that is read.
std::expected<std::string, std::string> read_back(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_text(errno));
  veltrix::platform::FileDescriptor file(fd);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(error_text(errno));
  auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes) return std::unexpected(error_text(bytes.error().code));
  return std::move(*bytes);
}

// Takes pointers because an initializer_list of paths would copy each path. They need to stay
// valid only during the call.
void remove_all(std::initializer_list<const std::filesystem::path*> paths) {
  for (const auto* path : paths) ::unlink(path->c_str());  // a failed removal changes no answer
}

}  // namespace

GitResult<GitOutput> merge_file(const GitRunner& runner, const std::filesystem::path& folder,
                                              const std::filesystem::path& current,
                                              const std::filesystem::path& base,
                                              const std::filesystem::path& other) {
  using veltrix::platform::decode_lossy;
  // `-c` is an option of git itself, so it stands before the subcommand. git pairs the three
  // labels with the three files by position: main with `current`, base with `base`, mine with
  // `other`. Reordering one list without the other would put the wrong names on the conflict
  // markers.
  std::vector<std::string> arguments{"-c", "merge.conflictStyle=merge", "merge-file", "-L", "main", "-L", "base",
                                     "-L", "mine", decode_lossy(current.native()), decode_lossy(base.native()),
                                     decode_lossy(other.native())};
  return run_git(runner, folder, std::move(arguments));
}

std::expected<std::filesystem::path, std::string> merge_temp_folder() {
  auto state = veltrix::platform::known_folder(veltrix::platform::KnownFolder::local_app_data);
  if (!state) return std::unexpected(veltrix::platform::unreported_text(veltrix::platform::KnownFolder::local_app_data));
  const std::filesystem::path folder = *state / "com.veltrix.app" / "tmp";
  std::error_code failed;
  // Creates only the parents. The last folder gets its own mkdir below, so that it is private from
  // the moment it exists and not narrowed later.
  std::filesystem::create_directories(folder.parent_path(), failed);
  if (failed) return std::unexpected(failed.message());
  // EEXIST is let through whatever the entry is, since a file or a link of that name gives it too.
  // The checks below decide whether the entry can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(error_text(errno));
  // Someone else's folder, or a link planted in its place, would receive the user's work.
  struct stat status {};
  // lstat describes the entry itself, so a link to a folder shows up as a link and fails S_ISDIR.
  // stat would follow it and accept the target.
  if (::lstat(folder.c_str(), &status) != 0) return std::unexpected(error_text(errno));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) return std::unexpected(error_text(ENOTDIR));
  // 077 selects the group and other bits. For 0755 the result is 055, so the folder is narrowed to
  // 0700; for 0700 it is 0 and chmod is not called.
  if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(error_text(errno));
  return folder;
}

std::expected<std::filesystem::path, std::string> write_merge_temp(std::string_view prefix, std::string_view label,
                                                                   std::string_view bytes) {
  auto folder = merge_temp_folder();
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The random part keeps merges that run at the same time with the same prefix and label apart.
  // O_EXCL turns a name that already exists into an error rather than an overwrite.
  const std::filesystem::path path =
      *folder / (std::string(prefix) + "-" + std::string(label) + "-" + veltrix::random_uuid_v4() + ".tmp");
  // The bytes are the user's work: nobody else may read them, or plant a link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(error_text(errno));
  veltrix::platform::FileDescriptor file(fd);
  // A failed write can leave part of the bytes under a name the caller never learns, so the file
  // is removed here. The error code is already held in `written`, so the unlink cannot change what
  // is reported.
  if (auto written = veltrix::platform::write_all(file.get(), bytes); !written) {
    ::unlink(path.c_str());
    return std::unexpected(error_text(written.error().code));
  }
  return path;
}

std::expected<ThreeWayMerge, std::string> merge_temporaries(const GitRunner& git, std::string_view prefix,
                                                            std::string_view current_label, std::string_view base,
                                                            std::string_view current, std::string_view mine) {
  auto base_file = write_merge_temp(prefix, "base", base);
  if (!base_file) return std::unexpected("merge base temp: " + base_file.error());
  auto current_file = write_merge_temp(prefix, current_label, current);
  // From here on, each failure must remove the files written before it, because their random names
  // are known only to this call.
  if (!current_file) {
    remove_all({&*base_file});
    return std::unexpected("merge " + std::string(current_label) + " temp: " + current_file.error());
  }
  auto mine_file = write_merge_temp(prefix, "mine", mine);
  if (!mine_file) {
    remove_all({&*base_file, &*current_file});
    return std::unexpected("merge mine temp: " + mine_file.error());
  }

  auto merged = merge_file(git, current_file->parent_path(), *current_file, *base_file, *mine_file);
  // Read before `merged` is judged, so that the removal can follow at once whether git succeeded
  // or not. A read error is reported only after git's own failures have been ruled out.
  auto bytes = read_back(*current_file);
  remove_all({&*base_file, &*current_file, &*mine_file});

  if (!merged) return std::unexpected("git merge-file: " + merged.error().message);
  // Up to 127 the status counts the conflicts; above it, or after a signal, git failed
  // and the file may still hold the current bytes alone.
  const auto& status = merged->status;
  if (status.signal != 0) return std::unexpected("git merge-file: ended by signal " + std::to_string(status.signal));
  if (status.code > 127) return std::unexpected("git merge-file: exited with status " + std::to_string(status.code));
  if (!bytes) return std::unexpected("read merged temp: " + bytes.error());
  // A status of 3 becomes 3 conflicts. git caps its count at 127, so that value means 127 or more.
  return ThreeWayMerge{std::move(*bytes), static_cast<std::uint32_t>(status.code)};
}

}  // namespace veltrix_lib::git

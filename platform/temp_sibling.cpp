/*
 * Recognizes temporary files by a marker, a process id and a number in their names, and deletes
 * those whose process is no longer running. The sweep lists a folder, goes down through open
 * descriptors, and tests a file's name, then its owner, then the file itself before unlinking it.
 * Failures are passed over, so the result names only what was really removed.
 */
#include "platform/temp_sibling.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "platform/file_descriptor.hpp"
#include "platform/folder_entries.hpp"
#include "platform/process_scan.hpp"

namespace veltrix::platform {
namespace {

constexpr std::string_view kMarker = ".vx-tmp-";

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void sweep(int folder, const std::filesystem::path& shown, bool recursive, int depth,
           std::vector<std::filesystem::path>& removed) {
  auto entries = list_folder_entries(folder);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    if (entry.type == FolderEntry::Type::folder) {
      // A deep tree is a hostile one; the walk stops rather than run out of descriptors.
      if (!recursive || entry.name == ".git" || depth >= 64) continue;
      // Opened relative to the parent and without following links, so a folder swapped for a link
      // since the listing is not entered. Each level keeps its descriptor open during the
      // recursion.
      FileDescriptor child(::openat(folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.is_open()) sweep(child.get(), shown / entry.name, recursive, depth + 1, removed);
      continue;
    }
    if (entry.type != FolderEntry::Type::regular) continue;
    const std::optional<pid_t> owner = temp_sibling_owner(entry.name);
    if (!owner || temp_owner_running(*owner)) continue;
    struct stat status {};
    // Asked again because the entry may have changed since the folder was listed.
    if (::fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    if (::unlinkat(folder, entry.name.c_str(), 0) == 0) removed.push_back(shown / entry.name);
  }
}

}  // namespace

std::optional<pid_t> temp_sibling_owner(std::string_view name) {
  // The last marker counts: "a.vx-tmp-12-0.vx-tmp-34-1" belongs to 34. A marker at position 0 has
  // no name before it and is refused.
  const std::size_t marker = name.rfind(kMarker);
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  const std::string_view rest = name.substr(marker + kMarker.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid_text = rest.substr(0, dash);
  if (!all_digits(pid_text) || !all_digits(rest.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  const auto [end, failed] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  // A run of digits too large for pid_t fails here, as does 0, and the name is then treated as an
  // ordinary one.
  if (failed != std::errc{} || end != pid_text.data() + pid_text.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool temp_owner_running(pid_t pid) {
  if (pid == ::getpid()) return true;
  auto process = read_process(pid);
  // When /proc cannot say, the file may still be in use: keep it.
  if (!process) return true;
  // A live process under another real user is taken for one that reused the id, so the file counts
  // as stale.
  return *process && (*process)->real_uid == ::getuid();
}

std::vector<std::filesystem::path> sweep_stale_temp_siblings(int folder, const std::filesystem::path& shown,
                                                             bool recursive) {
  std::vector<std::filesystem::path> removed;
  sweep(folder, shown, recursive, 0, removed);
  return removed;
}

}  // namespace veltrix::platform

/*
 * Follows a `.git` entry to the configuration that applies to its folder and picks the origin URL
 * out of it line by line. The lookups are layered: the URL search asks for the configuration path,
 * which asks for the git folders, which in turn come from the `gitdir:` and `commondir` texts.
 * Each layer answers none when the one below does, so a caller learns that there is no origin but
 * not why.
 */
#include "app/target_scan/match_url.hpp"

#include <cerrno>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::target_scan::match_url {
namespace {

constexpr std::string_view kGitdir = "gitdir:";
constexpr std::string_view kOriginSection = "[remote \"origin\"]";

// Opening or reading failed; a file that is simply absent is told apart.
enum class ReadFailure { absent, failed };

// The whole regular file at `path` as UTF-8 text. Opened non-blocking, so a FIFO in a
// folder being scanned never hangs the walk.
std::expected<std::string, ReadFailure> read_text(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // Only ENOENT counts as absent; a denied permission, for one, is a failure. `git_folders` relies
  // on the difference when it looks for `commondir`.
  if (fd < 0) return std::unexpected(errno == ENOENT ? ReadFailure::absent : ReadFailure::failed);
  veltrix::platform::FileDescriptor file(fd);
  struct stat status {};
  // Checked on the open descriptor, so the kind and size belong to the very file that is read,
  // even if the path is replaced meanwhile.
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::unexpected(ReadFailure::failed);
  auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes || !veltrix::platform::is_valid_utf8(*bytes)) return std::unexpected(ReadFailure::failed);
  return std::move(*bytes);
}

// The lines of `text`, split at LF, a CR before it dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // With `<=` the text after the last LF is a line too: "a\n" gives "a" and "", and an empty text
  // gives one empty line, so the result always has a front.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The git folder a `.git` file names, relative to the folder that holds the file.
std::optional<std::filesystem::path> gitdir_of(const std::filesystem::path& dot_git) {
  auto text = read_text(dot_git);
  if (!text) return std::nullopt;
  for (std::string_view line : lines_of(*text)) {
    line = veltrix::platform::trim_white_space_start(line);
    if (!line.starts_with(kGitdir)) continue;
    const std::string_view named = veltrix::platform::trim_white_space(line.substr(kGitdir.size()));
    if (named.empty()) return std::nullopt;
    // An absolute name replaces the parent here. A relative one is resolved by text alone:
    // "../.git/modules/sub" in "/r/sub/.git" gives "/r/.git/modules/sub".
    return (dot_git.parent_path() / std::filesystem::path(std::string(named))).lexically_normal();
  }
  return std::nullopt;
}

}  // namespace

std::optional<GitFolders> git_folders(const std::filesystem::path& dot_git) {
  struct stat status {};
  if (::stat(dot_git.c_str(), &status) != 0) return std::nullopt;
  if (S_ISDIR(status.st_mode)) return GitFolders{dot_git, std::nullopt};
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  auto git_folder = gitdir_of(dot_git);
  if (!git_folder) return std::nullopt;
  auto common = read_text(*git_folder / "commondir");
  if (!common) {
    // No `commondir` is the normal case of a git folder with its own configuration. On any other
    // failure the right configuration is unknown, so none is answered.
    if (common.error() == ReadFailure::absent) return GitFolders{*git_folder, std::nullopt};
    return std::nullopt;
  }
  const std::string_view named = veltrix::platform::trim_white_space(lines_of(*common).front());
  if (named.empty()) return std::nullopt;
  // For the git folder "/r/.git/worktrees/w" a `commondir` of "../.." leads to "/r/.git", whose
  // `config` then applies.
  return GitFolders{*git_folder, (*git_folder / std::filesystem::path(std::string(named))).lexically_normal()};
}

std::optional<std::filesystem::path> git_config_path(const std::filesystem::path& dot_git) {
  auto folders = git_folders(dot_git);
  if (!folders) return std::nullopt;
  return folders->common.value_or(folders->git) / "config";
}

std::optional<std::string> read_origin_url(const std::filesystem::path& dot_git) {
  auto config = git_config_path(dot_git);
  if (!config) return std::nullopt;
  auto text = read_text(*config);
  if (!text) return std::nullopt;
  bool in_origin = false;
  for (std::string_view line : lines_of(*text)) {
    line = veltrix::platform::trim_white_space(line);
    if (line.empty()) continue;
    if (line.starts_with('[')) {
      // Every header line resets the flag, so a `url` under another remote is not taken for the
      // origin's.
      in_origin = line == kOriginSection;
      continue;
    }
    if (!in_origin || !line.starts_with("url")) continue;
    // Split at the first "=" only, so one inside the URL stays part of the value.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view value = veltrix::platform::trim_white_space(line.substr(equals + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace veltrix_lib::target_scan::match_url

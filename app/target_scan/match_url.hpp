#pragma once
// The `origin` a folder's own git configuration names, read from the files alone (no git
// runs): the configuration file that a `.git` entry leads to, and the first `url` of its
// `[remote "origin"]` section. Callers normalise the URL into a match key themselves.
// Blocking; holds nothing between calls.
#include <filesystem>
#include <optional>
#include <string>

namespace veltrix_lib::target_scan::match_url {

// The git folder a `.git` entry leads to (links followed): the entry itself for a
// folder; for a file, the folder its first line beginning, after white space, with
// "gitdir:" names (a relative one lies beside the file). `common` is the folder its
// `commondir` file names (relative to the git folder) for a linked worktree, none for
// a clone, a submodule or a separate git folder. None when the entry is missing,
// unreadable, has no such line or a `commondir` that cannot be read.
struct GitFolders {
  std::filesystem::path git;
  std::optional<std::filesystem::path> common;
};
std::optional<GitFolders> git_folders(const std::filesystem::path& dot_git);

// The git configuration file of the folder whose `.git` entry is `dot_git` (links
// followed): `<dot_git>/config` for a folder, whether or not it exists. For a file, its
// first line that begins, after white space, with "gitdir:" names the git folder (a
// relative one lies beside the file); a git folder holding `commondir` (a linked
// worktree) shares the configuration of that common folder (relative to the git
// folder), any other has its own `config`, so a submodule answers its own. None when the
// entry is missing, unreadable, has no such line or a `commondir` that cannot be read.
std::optional<std::filesystem::path> git_config_path(const std::filesystem::path& dot_git);

// The first non-empty `url` value inside the `[remote "origin"]` section (that line
// exactly) of the configuration `git_config_path` finds, trimmed; none when there is no
// configuration, it is not a regular file of UTF-8 text, or holds no such value. The URL
// is as written, credentials included: callers strip them before showing it.
std::optional<std::string> read_origin_url(const std::filesystem::path& dot_git);

}  // namespace veltrix_lib::target_scan::match_url

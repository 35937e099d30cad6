#pragma once
// The data folder's files that the user changed since `main` (the fetched `origin/main`
// where HEAD meets it), and whether a
// file holds a conflict region: what the publishable listings, the pull and the push
// checks ask first. Read-only local git and file reads; blocking.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/runner.hpp"

namespace veltrix_lib::commands::publishable {

// Whether `<root>/.git` (links followed) is a folder: a linked worktree's `.git` file
// does not count.
bool has_git_folder(const std::filesystem::path& data_root);

// The user's own changes: the tracked paths that differ from the merge base of HEAD and
// `origin/main` (`diff --name-only`), so that a change main gained since (fetched, not
// pulled) is never counted, and the untracked ones not ignored; minus temporary siblings
// of a crashed write, links (an entry that is a symbolic link or lies beyond one: no
// file of the data folder, whatever it points to) and those equal to their blob at the
// base, or at `origin/main` (main holds them already; a deletion too), under `file_hash_for_sync`;
// "/"-separated, byte order, without repeats. Histories without a
// common commit compare with `origin/main`. No root or no `.git` folder gives none, and
// so does the diff while `origin/main` does not resolve (never fetched).
// Any other git run that does not finish (its time limit: "git subprocess exceeded its
// timeout") or exits non-zero ("git <question> exited <status>") fails with its text:
// a failed listing is never an empty one.
std::expected<std::vector<std::string>, std::string> files_ahead_of_main_impl(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root);

// Whether the regular file `relative` beneath the root (no link, never blocking on a
// FIFO) is UTF-8 text holding a conflict region: some line begins with seven "<". A
// missing, unreadable or non-UTF-8 file has none.
bool file_has_conflict_markers(const std::filesystem::path& data_root, std::string_view relative);

}  // namespace veltrix_lib::commands::publishable

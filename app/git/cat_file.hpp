#pragma once
// Reading many files of one revision of the data clone through a single long-lived
// `git cat-file --batch`, and comparing working files with their committed content.
// Blocking; no process or thread outlives a call.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/runner.hpp"

namespace veltrix_lib::git {

// Every asked path, as the caller wrote it, with the blob's bytes, or none when the
// revision holds no blob there.
using BatchAnswer = std::map<std::string, std::optional<std::string>>;

// The entries of one revision's whole tree (trees included): path -> type and id.
struct TreeEntry {
  std::string type;
  std::string id;
  bool operator==(const TreeEntry&) const = default;
};
using TreeListing = std::map<std::string, TreeEntry, std::less<>>;

// `revision`'s tree listed by one `git ls-tree -r -t` under the runner's common limit;
// none when git does not answer (an unknown revision among others).
std::optional<TreeListing> list_tree(const GitRunner& git, const std::filesystem::path& root,
                                     std::string_view revision);

// `commit`'s listing as `list_tree` gives it, kept for the last few commits asked: a
// commit's tree never changes, so nothing invalidates it. `commit` must be a full object
// id (as `origin_main_resolves` answers); anything else is listed anew on every call.
// Thread-safe; none when git does not answer.
std::shared_ptr<const TreeListing> commit_tree_listing(const GitRunner& git, const std::filesystem::path& root,
                                                       std::string_view commit);

// Reads each path (backslashes asked as "/") at `revision`. Duplicates are asked once;
// an empty path, or one holding LF or NUL, is answered none without asking; a path that
// names a tree or any other non-blob object is answered none. When nothing is left to
// ask, or the revision is not an object id or plain ref name, git is not started. Fails
// when git cannot start, its answer breaks the batch format or ends early, or the whole
// session outlasts the runner's session limit (60 s): "git cat-file --batch exceeded
// its timeout", the process then killed. `trees`, when given, receives the paths answered
// none because they name a tree, which callers may tell apart from a missing path.
// Many paths (or any, with `listed`, the revision's listing taken beforehand) are found
// in the tree's listing and read by their blob ids. Blobs read by id, or at a revision
// that is a commit id, are kept (up to a bounded total): asking them again starts no git.
GitResult<BatchAnswer> git_cat_file_batch(const GitRunner& git,
                                                        const std::filesystem::path& root,
                                                        std::string_view revision,
                                                        const std::vector<std::string>& paths,
                                                        std::set<std::string>* trees = nullptr,
                                                        const TreeListing* listed = nullptr);

// For each distinct path: whether the working file `root`/`path` has the content hash of
// the path's blob at `revision`. An unreadable file or a missing blob gives false; fails
// as `git_cat_file_batch` does, so a git that did not answer never reads as "changed".
GitResult<std::map<std::string, bool>> working_files_match_revision(
    const GitRunner& git, const std::filesystem::path& root, std::string_view revision,
    const std::vector<std::string>& paths, const TreeListing* listed = nullptr);

}  // namespace veltrix_lib::git

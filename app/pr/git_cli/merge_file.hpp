#pragma once
// git's three-way merge of single files, outside any repository's index.
#include <expected>
#include <filesystem>

#include "app/pr/git_cli/runner.hpp"

namespace veltrix_lib::pr::git_cli {

// Runs `git merge-file -L main -L base -L mine <current> <base> <other>` in `folder`,
// which writes the merge into `current`; the status counts the conflicts. The marker
// style is pinned to the plain one, since a repository or user setting of diff3 would
// add a base section the interface's merge reader does not know. Runs under the
// runner's common limit. Answers git's output unjudged, or why it did not finish.
std::expected<GitOutput, GitError> merge_file(const GitRunner& runner, const std::filesystem::path& folder,
                                              const std::filesystem::path& current,
                                              const std::filesystem::path& base,
                                              const std::filesystem::path& other);

}  // namespace veltrix_lib::pr::git_cli

#pragma once
// What the user could publish: the data-relative paths whose working-tree content
// differs from the fetched `origin/main`. Read-only local git; blocking.
#include <filesystem>
#include <string>
#include <vector>

#include "app/pr/git_cli/runner.hpp"

namespace veltrix_lib::commands::publishable {

// The tracked paths that differ from `origin/main` (`diff --name-only`) and the untracked
// ones not ignored, minus those equal to their `origin/main` blob under
// `file_hash_for_sync`; "/"-separated, byte order, without repeats. Never fails: no root,
// no `.git` folder or a failing git run shrinks the answer.
std::vector<std::string> files_ahead_of_main_impl(const pr::git_cli::GitRunner& git,
                                                  const std::filesystem::path& data_root);

}  // namespace veltrix_lib::commands::publishable

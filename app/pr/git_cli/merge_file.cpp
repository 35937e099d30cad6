/*
 * Builds one `git merge-file` command line and leaves running it to the shared runner.
 */
#include "app/pr/git_cli/merge_file.hpp"

#include <string>
#include <vector>

#include "platform/unicode.hpp"

namespace veltrix_lib::pr::git_cli {

std::expected<GitOutput, GitError> merge_file(const GitRunner& runner, const std::filesystem::path& folder,
                                              const std::filesystem::path& current,
                                              const std::filesystem::path& base,
                                              const std::filesystem::path& other) {
  using veltrix::platform::decode_lossy;
  // The labels belong to the three files by position: main to `current`, base to `base`, mine to
  // `other`, so both orders must change together. `-c` is an option of git itself and has to stand
  // before the subcommand.
  std::vector<std::string> arguments{"-c", "merge.conflictStyle=merge", "merge-file", "-L", "main", "-L", "base",
                                     "-L", "mine", decode_lossy(current.native()), decode_lossy(base.native()),
                                     decode_lossy(other.native())};
  return run_git(runner, folder, std::move(arguments));
}

}  // namespace veltrix_lib::pr::git_cli

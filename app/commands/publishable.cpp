#include "app/commands/publishable.hpp"

#include <set>

#include <sys/stat.h>

#include "app/pr/git_cli/cat_file.hpp"
#include "app/pr/git_cli/revisions.hpp"

namespace veltrix_lib::commands::publishable {

std::vector<std::string> files_ahead_of_main_impl(const pr::git_cli::GitRunner& git,
                                                  const std::filesystem::path& data_root) {
  struct stat git_folder {};
  if (data_root.empty() || ::stat((data_root / ".git").c_str(), &git_folder) != 0 || !S_ISDIR(git_folder.st_mode)) {
    return {};
  }
  std::vector<std::string> paths =
      pr::git_cli::run_git_nul_list(git, data_root, {"diff", "--name-only", "-z", "origin/main"});
  std::vector<std::string> untracked =
      pr::git_cli::run_git_nul_list(git, data_root, {"ls-files", "--others", "--exclude-standard", "-z"});
  paths.insert(paths.end(), untracked.begin(), untracked.end());
  const auto equal = pr::git_cli::working_files_match_revision(git, data_root, "origin/main", paths);
  std::set<std::string> ahead;
  for (const std::string& path : paths) {
    auto found = equal.find(path);
    if (found == equal.end() || !found->second) ahead.insert(path);
  }
  return {ahead.begin(), ahead.end()};
}

}  // namespace veltrix_lib::commands::publishable

#include "app/data/files_ahead.hpp"

#include <future>
#include <optional>
#include <set>

#include <sys/stat.h>

#include "app/data/data_files.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/conflict_markers.hpp"
#include "app/git/revisions.hpp"
#include "platform/temp_sibling.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::publishable {

bool has_git_folder(const std::filesystem::path& data_root) {
  struct stat git_folder {};
  return !data_root.empty() && ::stat((data_root / ".git").c_str(), &git_folder) == 0 && S_ISDIR(git_folder.st_mode);
}

std::expected<std::vector<std::string>, std::string> files_ahead_of_main_impl(const git::GitRunner& git,
                                                                             const std::filesystem::path& data_root) {
  if (!has_git_folder(data_root)) return std::vector<std::string>{};
  // The questions are independent: asked side by side, main's tree listed meanwhile for
  // reading the changed paths there. The tracked changes are compared with main while
  // the slower walk for untracked files still runs.
  auto untracked = std::async(std::launch::async, [&] {
    return git::finished_stdout(
        git::run_git(git, data_root, {"ls-files", "--others", "--exclude-standard", "-z"}), "ls-files --others");
  });
  auto listed = std::async(std::launch::async, [&] { return git::list_tree(git, data_root, "origin/main"); });
  auto tracked = git::stdout_about_main(git, data_root,
                                        git::run_git(git, data_root, {"diff", "--name-only", "-z", "origin/main"}),
                                        "diff origin/main");
  const std::optional<git::TreeListing> main_tree = listed.get();
  std::set<std::string> ahead;
  // Adds the listed paths of `output` that differ from main; git's failure otherwise.
  auto add_differing = [&](git::GitResult<std::string>& output) -> std::optional<std::string> {
    if (!output) return std::move(output.error().message);
    std::vector<std::string> paths;
    for (std::string& path : git::parse_nul_list(*output)) {
      // A crashed write's temporary is nobody's change.
      if (!veltrix::platform::is_temp_sibling(std::filesystem::path(path).filename().native())) {
        paths.push_back(std::move(path));
      }
    }
    auto equal = git::working_files_match_revision(git, data_root, "origin/main", paths,
                                                   main_tree ? &*main_tree : nullptr);
    if (!equal) return std::move(equal.error().message);
    for (std::string& path : paths) {
      auto found = equal->find(path);
      if (found == equal->end() || !found->second) ahead.insert(std::move(path));
    }
    return std::nullopt;
  };
  auto tracked_failure = add_differing(tracked);
  auto others = untracked.get();
  if (tracked_failure) return std::unexpected(std::move(*tracked_failure));
  if (auto failure = add_differing(others)) return std::unexpected(std::move(*failure));
  return std::vector<std::string>(ahead.begin(), ahead.end());
}

bool file_has_conflict_markers(const std::filesystem::path& data_root, std::string_view relative) {
  if (data_root.empty()) return false;
  auto text = data_files::read(data_root, relative);
  return text && veltrix::platform::is_valid_utf8(*text) && git::count_conflict_markers(*text) > 0;
}

}  // namespace veltrix_lib::commands::publishable

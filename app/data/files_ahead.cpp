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

namespace {

// The commit the user's changes start from: the merge base of HEAD and origin/main, so
// that what main gained since a fetch is never counted as the user's. origin/main for
// histories without a common commit (git's status 1, nothing printed); none while
// origin/main does not resolve.
struct UserBase {
  std::string base;
  std::string main;
};

std::expected<std::optional<UserBase>, std::string> user_base(const git::GitRunner& git,
                                                              const std::filesystem::path& data_root) {
  auto main = git::origin_main_commit(git, data_root);
  if (!main) return std::unexpected(std::move(main.error().message));
  if (!*main) return std::optional<UserBase>();
  auto run = git::run_git(git, data_root, {"merge-base", "HEAD", "refs/remotes/origin/main"});
  if (run && run->status.signal == 0 && run->status.code == 1 && run->stdout_bytes.empty()) {
    return UserBase{**main, **main};
  }
  auto base = git::finished_stdout(std::move(run), "merge-base HEAD origin/main");
  if (!base) return std::unexpected(std::move(base.error().message));
  std::string commit(veltrix::platform::trim_white_space(*base));
  if (!git::is_safe_revision(commit)) return std::unexpected("git merge-base answered no commit: " + commit);
  return UserBase{std::move(commit), std::move(**main)};
}

// Whether the entry `relative` is a link or lies beyond one; a missing entry (a
// deletion) is not.
bool is_link_entry(const std::filesystem::path& data_root, std::string_view relative) {
  auto status = data_files::entry_status(data_root, relative);
  if (status) return S_ISLNK(status->st_mode);
  return data_files::is_escape(status.error());
}

}  // namespace

std::expected<std::vector<std::string>, std::string> files_ahead_of_main_impl(const git::GitRunner& git,
                                                                             const std::filesystem::path& data_root) {
  if (!has_git_folder(data_root)) return std::vector<std::string>{};
  // The questions are independent: asked side by side, the base's tree listed meanwhile
  // for reading the changed paths there. The tracked changes are compared with the base
  // while the slower walk for untracked files still runs.
  auto untracked = std::async(std::launch::async, [&] {
    return git::finished_stdout(
        git::run_git(git, data_root, {"ls-files", "--others", "--exclude-standard", "-z"}), "ls-files --others");
  });
  auto based = user_base(git, data_root);
  if (!based) {
    (void)untracked.get();
    return std::unexpected(std::move(based.error()));
  }
  // Without origin/main the diff below reads as empty, as for a clone never fetched.
  const std::string base = *based ? (*based)->base : std::string("origin/main");
  auto listed = std::async(std::launch::async, [&] { return git::list_tree(git, data_root, base); });
  auto tracked = git::stdout_about_main(git, data_root, git::run_git(git, data_root, {"diff", "--name-only", "-z", base}),
                                        "diff origin/main");
  const std::optional<git::TreeListing> base_tree = listed.get();
  // A path the user changed that main already holds as it is (their merged pull request,
  // not pulled yet) has nothing left to publish.
  const bool main_moved = *based && (*based)->base != (*based)->main;
  std::set<std::string> ahead;
  // Adds the listed paths of `output` that differ from the base (and main); git's failure otherwise.
  auto add_differing = [&](git::GitResult<std::string>& output) -> std::optional<std::string> {
    if (!output) return std::move(output.error().message);
    std::vector<std::string> paths;
    for (std::string& path : git::parse_nul_list(*output)) {
      // A crashed write's temporary is nobody's change, and a link (or an entry reached
      // through one) is no file of the data folder: the readers refuse it.
      if (!veltrix::platform::is_temp_sibling(std::filesystem::path(path).filename().native()) &&
          !is_link_entry(data_root, path)) {
        paths.push_back(std::move(path));
      }
    }
    auto equal = git::working_files_match_revision(git, data_root, base, paths, base_tree ? &*base_tree : nullptr);
    if (!equal) return std::move(equal.error().message);
    std::erase_if(paths, [&](const std::string& path) {
      auto found = equal->find(path);
      return found != equal->end() && found->second;
    });
    if (main_moved && !paths.empty()) {
      auto on_main = git::working_files_match_revision(git, data_root, (*based)->main, paths);
      if (!on_main) return std::move(on_main.error().message);
      std::erase_if(paths, [&](const std::string& path) {
        auto found = on_main->find(path);
        return found != on_main->end() && found->second;
      });
      // A deletion main holds too (the user's merged pull request) is no change left either.
      std::vector<std::string> gone;
      for (const std::string& path : paths) {
        if (!data_files::entry_status(data_root, path)) gone.push_back(path);
      }
      std::set<std::string> folders;
      auto at_main = git::git_cat_file_batch(git, data_root, (*based)->main, gone, &folders);
      if (!at_main) return std::move(at_main.error().message);
      std::erase_if(paths, [&](const std::string& path) {
        auto found = at_main->find(path);
        return found != at_main->end() && !found->second && !folders.contains(path);
      });
    }
    for (std::string& path : paths) ahead.insert(std::move(path));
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

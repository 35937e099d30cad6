#include "app/git/network.hpp"

#include "app/fs/self_writes.hpp"
#include "app/git/repository.hpp"
#include "app/git/revisions.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::git {
namespace {

// Ends the pull's long suppression however the pull ends.
class PullSuppression {
 public:
  PullSuppression(fs::self_writes::RecentSelfWrites& self_writes, const std::filesystem::path& root,
                  std::chrono::nanoseconds lifetime)
      : self_writes_(self_writes), root_(root) {
    self_writes_.record_for(root_, lifetime);
  }
  ~PullSuppression() {
    self_writes_.forget(root_);
    self_writes_.record(root_);
  }
  PullSuppression(const PullSuppression&) = delete;
  PullSuppression& operator=(const PullSuppression&) = delete;

 private:
  fs::self_writes::RecentSelfWrites& self_writes_;  // outlives the pull
  const std::filesystem::path& root_;
};

}  // namespace

GitResult<GitCommand> git_command_with_credentials(
    const GitRunner& git, const std::filesystem::path& folder, std::vector<std::string> arguments,
    const CredentialEnvironment& credentials) {
  auto extra = pr::repository::origin_for_credentials(git, folder);
  if (!extra) return std::unexpected(std::move(extra.error()));
  extra->insert(extra->end(), std::make_move_iterator(arguments.begin()),
                std::make_move_iterator(arguments.end()));
  GitCommand command = git_command(git, folder, std::move(*extra));
  scrub_git_environment(command);
  if (credentials) {
    for (const auto& [name, value] : *credentials) command.environment.set(name, value);
  }
  return command;
}

GitResult<GitOutput> fetch_origin(const GitRunner& git,
                                                const std::filesystem::path& folder,
                                                const CredentialEnvironment& credentials) {
  auto command = git_command_with_credentials(git, folder, {"fetch", "--prune", "origin"}, credentials);
  if (!command) return std::unexpected(std::move(command.error()));
  return run_git_with_timeout(git, std::move(*command), git.limits().fetch);
}

GitResult<GitOutput> run_git_pull(const GitRunner& git,
                                                const std::filesystem::path& data_root,
                                                fs::self_writes::RecentSelfWrites& self_writes,
                                                const CredentialEnvironment& credentials) {
  PullSuppression suppression(self_writes, data_root, git.limits().pull + std::chrono::seconds(10));
  auto command = git_command_with_credentials(
      git, data_root, {"pull", "--ff-only", "--no-rebase", "--no-autostash", "origin", "main"},
      credentials);
  if (!command) return std::unexpected(std::move(command.error()));
  auto before = head_commit(git, data_root);
  auto pulled = run_git_with_timeout(git, std::move(*command), git.limits().pull);
  if (!pulled || !pulled->status.success()) return pulled;
  // What the fast-forward wrote stays ours however late the watcher reads its events;
  // harmless when git cannot say what that was: the root's record still covers it.
  const auto unlisted = [&](const GitError& error) {
    veltrix::platform::log_warn("veltrix_lib::git", "the files the pull changed could not be listed: {}",
                                error.message);
    return std::move(pulled);
  };
  if (!before) return unlisted(before.error());
  auto after = head_commit(git, data_root);
  if (!after) return unlisted(after.error());
  auto changed = diff_names_between(git, data_root, *before, *after);
  if (!changed) return unlisted(changed.error());
  for (const std::string& path : *changed) self_writes.settle(data_root / path);
  return pulled;
}

}  // namespace veltrix_lib::git

/*
 * Measures how far origin/main is ahead of the mounted clone and keeps the pair in the shared
 * runtime. The fetch entry copies what it needs under the runtime lock, takes a read hold on the
 * write gate, runs git with the lock released, then picks a base and counts files and commits from
 * it. The lock is retaken only for short updates. A failed fetch does not stop the measuring: its
 * text is kept and returned at the end.
 */
#include "app/pr/fetch.hpp"

#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/credentials.hpp"
#include "app/git/network.hpp"
#include "app/git/repository.hpp"
#include "app/git/revisions.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/pr/log.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/write_gate.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::fetch {
namespace {

using ipc::dto::pr::PrBehindMainDto;

std::string trimmed_output(const git::GitOutput& output) {
  return std::string(veltrix::platform::trim_white_space(veltrix::platform::decode_lossy(output.stdout_bytes)));
}

// symlink_status does not follow links, so a .git that is a symbolic link or a plain file is not
// accepted. A lookup error also gives false instead of throwing.
bool has_git_folder(const std::filesystem::path& root) {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::symlink_status(root / ".git", error));
}

}  // namespace

std::expected<RealignBase, std::string> realign_base(const git::GitRunner& git, const std::filesystem::path& clone) {
  auto probe = git::run_git(git, clone, {"merge-base", "--is-ancestor", "HEAD", "origin/main"});
  if (!probe) return std::unexpected(probe.error().message);
  // Exit status 1 without a signal is git's answer "not an ancestor"; only then is a twin searched
  // for.
  if (probe->status.signal == 0 && probe->status.code == 1) {
    auto rewritten = find_rewritten_remote(git, clone);
    if (!rewritten) return std::unexpected(std::move(rewritten.error()));
    // Braced initialisers run left to right, so the twin's id is copied before the optional is
    // moved. Swapping the members would read a moved-from value.
    if (*rewritten) return RealignBase{(*rewritten)->twin_sha, std::move(*rewritten), true};
    // HEAD has left main's history but no commit matches its tree, so the base stays HEAD and only
    // the flag tells the caller.
    return RealignBase{"HEAD", std::nullopt, true};
  }
  return RealignBase{"HEAD", std::nullopt};
}

std::expected<std::optional<RewrittenRemote>, std::string> find_rewritten_remote(const git::GitRunner& git,
                                                                                 const std::filesystem::path& clone) {
  auto branch = git::run_git(git, clone, {"symbolic-ref", "--quiet", "HEAD"});
  if (!branch) return std::unexpected(std::move(branch.error().message));
  // A detached HEAD (status 1) is on no branch, so on no rewritten main.
  if (!branch->status.success() || trimmed_output(*branch) != "refs/heads/main") return std::nullopt;

  auto ids = git::finished_stdout(
      git::run_git(git, clone,
                   {"rev-parse", "HEAD", "HEAD^{tree}", "refs/remotes/origin/main^{commit}", "refs/remotes/origin/main^{tree}"}),
      "rev-parse HEAD origin/main");
  if (!ids) return std::unexpected(std::move(ids.error().message));
  auto lines = git::parse_object_ids(*ids);
  // The ids come back in argument order: HEAD's commit, HEAD's tree, main's commit, main's tree.
  // The indexes 1, 2 and 3 below rely on that order.
  if (!lines || lines->size() != 4) return std::unexpected(std::string("git rev-parse HEAD origin/main printed no commit ids"));
  const std::string& head_tree = (*lines)[1];

  std::optional<std::string> twin;
  // Equal tree ids mean identical content whatever the history, so a match at main's tip settles
  // the search without reading the log.
  if (head_tree == (*lines)[3]) {
    twin = (*lines)[2];
  } else {
    auto log = git::finished_stdout(git::run_git(git, clone, {"log", "--format=%H%x1f%T", "HEAD..origin/main"}),
                                    "log HEAD..origin/main");
    if (!log) return std::unexpected(std::move(log.error().message));
    for (auto& [commit, tree] : git::parse_commit_tree_pairs(*log)) {
      if (tree == head_tree) {
        twin = std::move(commit);
        // The log lists newer commits first, so stopping at the first match picks the most recent
        // twin and leaves the fewest commits to pull.
        break;
      }
    }
  }
  if (!twin) return std::nullopt;

  // Counts commits reachable from HEAD but not from main. With HEAD at A-B-C and main rewritten to
  // A-S, where S has C's tree, the twin is S and the count is 2.
  auto count = git::finished_stdout(git::run_git(git, clone, {"rev-list", "--count", "origin/main..HEAD"}),
                                    "rev-list --count origin/main..HEAD");
  if (!count) return std::unexpected(std::move(count.error().message));
  return RewrittenRemote{std::move(*twin), git::parse_count(*count)};
}

std::expected<std::vector<std::string>, std::string> behind_files_from(const git::GitRunner& git,
                                                                       const std::filesystem::path& clone,
                                                                       std::string_view base) {
  auto listed = git::diff_names_against_origin(git, clone, base);
  if (!listed) return std::unexpected(std::move(listed.error().message));
  std::vector<std::string> changed = std::move(*listed);
  if (changed.empty()) return changed;
  const auto same = git::working_files_match_revision(git, clone, "origin/main", changed);
  if (!same) return std::unexpected(std::move(same.error().message));
  // Only a path reported as matching is dropped; one absent from the map stays listed.
  std::erase_if(changed, [&](const std::string& path) {
    const auto found = same->find(path);
    return found != same->end() && found->second;
  });
  return changed;
}

std::expected<std::vector<std::string>, std::string> behind_files(const git::GitRunner& git,
                                                                  const std::filesystem::path& clone) {
  return behind_files_from(git, clone, "HEAD");
}

std::expected<BehindMain, std::string> behind_main_indicator(const git::GitRunner& git,
                                                             const std::filesystem::path& clone,
                                                             std::string_view base) {
  auto files = behind_files_from(git, clone, base);
  if (!files) return std::unexpected(std::move(files.error()));
  auto commits = git::count_commits_behind(git, clone, base);
  if (!commits) return std::unexpected(std::move(commits.error().message));
  return BehindMain{std::move(*files), *commits};
}

std::expected<PrBehindMainDto, std::string> fetch_and_signal(lib::App& app, bool* fetched_now) {
  // Set before the early returns, so each of them reports that no fetch succeeded.
  if (fetched_now != nullptr) *fetched_now = false;
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return PrBehindMainDto{};
  WriteGateHandle gate;
  PrBehindMainDto cached;
  std::optional<std::string> token;
  {
    // Values are copied out because the reference into the runtime is valid only while this block
    // holds the lock.
    auto held = runtime->lock();
    if (!held) return PrBehindMainDto{};
    const PrRuntime& r = **held;
    if (r.signed_out || r.closing) return r.behind_main;
    gate = r.write_gate;
    cached = r.behind_main;
    token = r.cached_token;
  }
  // Held to the end: no write changes the tree while it is measured.
  std::optional<ReadHold> reading = try_begin_background_read(*gate);
  if (!reading) return cached;
  {
    // A sign-out or shutdown may have happened between releasing the lock and getting the hold, so
    // both flags are read again before the copied token is used.
    auto held = runtime->lock();
    if (!held || (*held)->signed_out || (*held)->closing) return cached;
  }
  const std::optional<std::filesystem::path> root = commands::mounted_workspace_root(app);
  if (!root || !has_git_folder(*root)) return cached;

  const git::GitRunner git = git::app_git_runner(app);
  // The view borrows from the local token, which must therefore outlive the credential lookup.
  std::optional<std::string_view> token_view;
  if (token) token_view = *token;
  const git::CredentialEnvironment credentials =
      repository::git_auth_for_clone(git, *git::credentials::credential_store(app), *root, token_view);
  auto fetched = git::fetch_origin(git, *root, credentials);
  if (fetched_now != nullptr) *fetched_now = fetched && fetched->status.success();
  // git's own words may quote the origin, and with it a credential: the status only.
  std::optional<std::string> fetch_failure;
  if (!fetched) {
    fetch_failure = fetched.error().message;
  } else if (!fetched->status.success()) {
    fetch_failure = "git fetch --prune origin exited " + fetched->status.describe();
  }
  if (fetched) {
    auto held = runtime->lock();
    if (held) {
      PrRuntime& r = **held;
      if (fetched->status.success()) r.last_fetch_at = r.clock();
      // Without credentials a failure says nothing about the session's token, so neither the
      // warning flag nor the suspicion is touched.
      if (credentials) {
        if (fetched->status.success()) {
          r.git_transport_warned = false;
        } else if (git::is_auth_failure(veltrix::platform::decode_lossy(fetched->stderr_bytes))) {
          record_auth_suspect(r, std::string(kFetchAuthSuspect));
        }
      }
    }
  }

  // Also reached after a failed fetch; the measurement then uses the origin/main ref the clone
  // already has.
  auto base = realign_base(git, *root);
  if (!base) {
    veltrix::platform::log_warn(kLogModule, "fetch_and_signal: ancestor probe failed, keeping the cached indicator: {}",
                                base.error());
    // A fetch failure takes precedence over the probe's error, since it came first.
    return std::unexpected(std::move(fetch_failure).value_or(base.error()));
  }
  const auto measured = behind_main_indicator(git, *root, base->base);
  if (!measured) {
    veltrix::platform::log_warn(kLogModule, "fetch_and_signal: main's changes not listed, keeping the cached indicator: {}",
                                measured.error());
    return std::unexpected(std::move(fetch_failure).value_or(measured.error()));
  }
  const PrBehindMainDto fresh{static_cast<std::uint32_t>(measured->files.size()), measured->commit_count};
  bool changed = false;
  {
    auto held = runtime->lock();
    if (held) {
      // Comparison and store share one lock, so no other update slips between them. If the lock
      // cannot be had, nothing is stored and no event follows.
      changed = (*held)->behind_main != fresh;
      (*held)->behind_main = fresh;
    }
  }
  // Sent after the lock is released, so the runtime is not held during delivery.
  if (changed) (void)log::log_and_emit(app, {ipc::dto::pr_events::PrMainAdvanced{fresh}});
  // The caller gets an error here although the stored pair has already been refreshed.
  if (fetch_failure) return std::unexpected(std::move(*fetch_failure));
  return fresh;
}

}  // namespace veltrix_lib::pr::fetch
